#pragma once

// Each command takes the arguments after its name; returns the exit code (2 for bad input).
int RunJpegCommand(int argc, char** argv);
int RunBmpCommand(int argc, char** argv);
int RunPreviewCommand(int argc, char** argv);
int RunAviCommand(int argc, char** argv);
int RunRepairCommand(int argc, char** argv);
