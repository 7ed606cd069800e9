// A static C program that only exits: what starting a process costs at the least.
int main(void) { return 0; }
