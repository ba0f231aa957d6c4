// The host's entry point: the command line, the host backends, then the device program.
int main() { return 0; }
