#pragma once

// The program proper, defined outside the platform layer. The platform's
// entry point calls it with the arguments as bytes, the program name first.
// POSIX: argv as it is. Windows: the UTF-16 arguments converted to code page
// 932 (see platform/code_page.h), whatever the system's own code page.
int program_main(int argc, char** argv);
