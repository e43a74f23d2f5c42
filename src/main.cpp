/*
 * Runs the program and returns what finish makes of its outcome.
 */
#include "shell/app.hpp"
#include "startup.hpp"

int main() { return shell::finish(corvel::start(shell::Builder::create())); }
