#pragma once

// Each command takes the arguments after its name and returns the exit code; it follows the
// contract in tools/CodecContract.h (and writes OUT through tools/OutputDraft.h).
int RunJpegCommand(int argc, char** argv);
int RunBmpCommand(int argc, char** argv);
int RunPreviewCommand(int argc, char** argv);
int RunAviCommand(int argc, char** argv);
int RunRepairCommand(int argc, char** argv);
