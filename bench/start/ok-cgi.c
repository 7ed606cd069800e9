// The cheapest CGI program there is: a static C program that prints "ok". Through a
// web server it is the ceiling of requests per second for any program started once
// per request; scripts/bench-start measures the others against it.
#include <unistd.h>

int main(void) {
    static const char answer[] = "Content-Type: text/plain\r\n\r\nok\n";
    return write(STDOUT_FILENO, answer, sizeof answer - 1) == (ssize_t)(sizeof answer - 1) ? 0 : 1;
}
