#include "src/lib.h"

int main() { tarnwick::run(); }
