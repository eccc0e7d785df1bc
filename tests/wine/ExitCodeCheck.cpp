// Exits with a failure code, as a failing test executable does.
int main() { return 1; }
