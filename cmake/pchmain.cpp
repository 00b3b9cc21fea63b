// Makes the precompiled header that the test programs share; the program itself does nothing.
int main() { return 0; }
