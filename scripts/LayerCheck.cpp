// Linked with one layer's library whole and the layers below it: it builds only when nothing in
// the layer refers to a layer above.
int main() { return 0; }
