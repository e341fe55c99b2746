// Returns the constant 1 and includes nothing, so it depends on no other folder.
int One() {
    return 1;
}
