// Returns the constant 2 and includes nothing, so it depends on no other folder.
int Two() {
    return 2;
}
