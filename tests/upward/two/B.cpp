// Returns the constant 2 and needs no header for it.
int B() {
    return 2;
}
