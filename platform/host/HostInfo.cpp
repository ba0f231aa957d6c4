// Host backends register here as they are added.
