#include "engine_bench.hpp"
int main() { return 0; }
