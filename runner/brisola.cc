#include <cstdio>
int main() { std::fputs("Quorvane - Brisola\r\n", stdout); }
