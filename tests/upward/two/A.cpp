// Returns the constant 1 and needs no header for it.
int A() {
    return 1;
}
