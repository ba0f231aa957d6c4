// Movies that a crash cut off while they were recorded, repaired when the program starts.
#pragma once

// Repairs every unfinished movie in the movie folders (main memory, card, and an earlier version's
// storage) that no other program holds, with the Max FPS setting's period for movies of the older
// writer. One line on standard output names each repaired movie; one on standard error each that
// cannot be. An unfinished movie without one whole frame is removed (one line). Runs on the main
// thread after the folders are set up and the settings loaded; takes StateLock only to read the
// setting.
void RepairUnfinishedMovies();
