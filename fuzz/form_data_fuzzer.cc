// Form data: url_decode and split_form_data on the raw bytes, checked against
// a plain model of the rules, and read_form_input over a real pipe with a
// CgiSource built from the input.
//
// Input: one flag byte (bit 0: no REQUEST_METHOD, bit 1: no CONTENT_LENGTH,
// bit 2: no QUERY_STRING), the method up to a line feed, CONTENT_LENGTH up to
// the next, and the rest is both the body and the query string.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/form_input.h"
#include "text/decimal.h"

namespace {

int standard_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string model_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned char d = c == '+' ? ' ' : c;
    if (c == '%' && s.size() - i >= 3) {
      const auto hi = static_cast<unsigned char>(s[i + 1]);
      const auto lo = static_cast<unsigned char>(s[i + 2]);
      d = hex_pair_value(hi, lo);
      if (standard_hex(hi) >= 0 && standard_hex(lo) >= 0) FUZZ_CHECK(d == standard_hex(hi) * 16 + standard_hex(lo));
      i += 3;
    } else {
      i += 1;
    }
    if (d == 0) break;
    out += static_cast<char>(d);
  }
  return out;
}

std::vector<FormPair> model_pairs(std::string_view data) {
  std::vector<FormPair> pairs;
  for (size_t start = 0;;) {
    const size_t amp = data.find('&', start);
    const std::string piece =
        model_decode(data.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) pairs.push_back(FormPair{piece, ""});
    else pairs.push_back(FormPair{piece.substr(0, eq), piece.substr(eq + 1)});
    if (amp == std::string_view::npos) return pairs;
    start = amp + 1;
  }
}

void check_pairs(const std::string& data) {
  std::string decoded = data;
  url_decode(decoded);
  FUZZ_CHECK(decoded == model_decode(data));

  const std::vector<FormPair> got = split_form_data(data);
  const std::vector<FormPair> want = model_pairs(data);
  FUZZ_CHECK(got.size() == want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    FUZZ_CHECK(got[i].name == want[i].name);
    FUZZ_CHECK(got[i].value == want[i].value);
  }
}

std::string_view take_line(std::string_view& rest) {
  const size_t lf = rest.find('\n');
  const std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  return line;
}

// What the request's form data must be, from the rules of the CGI interface.
std::optional<std::string> model_input(const CgiSource& s, std::string_view body) {
  if (s.request_method == nullptr) return std::nullopt;
  const std::string method = s.request_method;
  if (method == "POST") {
    if (s.content_length == nullptr) return std::nullopt;
    const long long length = decimal_value(s.content_length);
    if (length <= 0 || static_cast<unsigned long long>(length) > body.size()) return std::nullopt;
    std::string data(body.substr(0, static_cast<size_t>(length)));
    return data.substr(0, data.find('\0'));
  }
  if (method == "GET") {
    if (s.query_string == nullptr) return std::nullopt;
    return std::string(s.query_string);
  }
  return std::nullopt;
}

void check_read(std::string_view in) {
  if (in.empty()) return;
  const auto flags = static_cast<unsigned char>(in[0]);
  in.remove_prefix(1);
  const std::string method(take_line(in));
  const std::string length(take_line(in));
  // A pipe holds 64 KiB without a reader; the body is written in full first.
  const std::string body(in.substr(0, 60000));

  const int body_fd = fuzz::pipe_holding(body);

  CgiSource source;
  source.request_method = flags & 1 ? nullptr : method.c_str();
  source.content_length = flags & 2 ? nullptr : length.c_str();
  source.query_string = flags & 4 ? nullptr : body.c_str();
  source.body_fd = body_fd;
  const std::optional<std::string> got = read_form_input(source);
  ::close(body_fd);

  const std::optional<std::string> want = model_input(source, body);
  FUZZ_CHECK(got.has_value() == want.has_value());
  if (got) {
    FUZZ_CHECK(*got == *want);
    FUZZ_CHECK(got->find('\0') == std::string::npos);
    check_pairs(*got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check_pairs(std::string(in));
  check_read(in);
  return 0;
}
