#pragma once

// The value of an environment variable as bytes, or null when it is absent.
// The text lives until the process ends. On Windows the value is converted
// from UTF-16 to code page 932 and the name is matched ignoring case.
const char* environment_value(const char* name);
