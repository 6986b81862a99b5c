// The least a single pass can cost: a program linked as tarvole is that does
// nothing. What it takes (exec, the C library's start, exit) every run of any
// such program pays; make bench sets it against df beside tarvole's own pass.
int main() { return 0; }
