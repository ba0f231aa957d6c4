// The resource table of the program.
