/* The floor every static binary of a build pays: a C program that prints one
   line, linked as the tools are (make bench prints its size). */
#include <stdio.h>

int main(void)
{
    puts("hello");
    return 0;
}
