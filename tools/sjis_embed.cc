// Rewrites a UTF-8 C++ source so that every non-ASCII character inside a
// string literal becomes the octal escapes of its code page 932 bytes.
//
// Why not -fexec-charset=CP932: only GCC has it, and the fuzzers are built by
// clang. With escapes the bytes are fixed before any compiler sees the file,
// so every build of the program writes the same Shift_JIS texts. Octal
// escapes are used because they never swallow a following digit, and a trail
// byte such as 0x5C can never act as a backslash.
//
// Raw string literals are not recognised; keep Japanese texts in ordinary ones.
//
// Usage: sjis_embed INPUT OUTPUT
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool to_cp932(iconv_t cd, const std::string& utf8, std::string& out) {
  out.assign(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return false;
  out.resize(out.size() - out_left);
  return true;
}

void put_octal(std::string& out, unsigned char byte) {
  char esc[5];
  std::snprintf(esc, sizeof esc, "\\%03o", byte);
  out += esc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sjis_embed INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "sjis_embed: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string src = whole.str();

  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "sjis_embed: no CP932 converter\n";
    return 1;
  }

  enum class State { code, line_comment, block_comment, string, character };
  State state = State::code;
  std::string out = "#line 1 \"" + std::string(argv[1]) + "\"\n";
  int line = 1;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    if (c == '\n') ++line;
    switch (state) {
      case State::code:
        out += c;
        if (c == '/' && next == '/') {
          state = State::line_comment;
        } else if (c == '/' && next == '*') {
          state = State::block_comment;
          out += src[++i];
        } else if (c == '"') {
          state = State::string;
        } else if (c == '\'') {
          state = State::character;
        }
        continue;
      case State::line_comment:
        if (c == '\n') state = State::code;
        out += c;
        continue;
      case State::block_comment:
        out += c;
        if (c == '*' && next == '/') {
          state = State::code;
          out += src[++i];
        }
        continue;
      case State::string:
      case State::character: {
        const char quote = state == State::string ? '"' : '\'';
        if (c == '\\') {
          out += c;
          if (i + 1 < src.size()) out += src[++i];
          continue;
        }
        if (c == quote) state = State::code;
        if (static_cast<unsigned char>(c) < 0x80) {
          out += c;
          continue;
        }
        size_t end = i;
        while (end < src.size() && static_cast<unsigned char>(src[end]) >= 0x80) ++end;
        std::string bytes;
        if (!to_cp932(cd, src.substr(i, end - i), bytes)) {
          std::cerr << argv[1] << ":" << line << ": text has no code page 932 form\n";
          return 1;
        }
        for (unsigned char b : bytes) put_octal(out, b);
        i = end - 1;
        continue;
      }
    }
  }
  iconv_close(cd);

  std::ofstream dst(argv[2], std::ios::binary | std::ios::trunc);
  dst << out;
  return dst ? 0 : 1;
}
