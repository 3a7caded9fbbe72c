#include "app/shell/crash_reports.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include "app/rt/log.hpp"
#include "app/shell/app_info.hpp"
#include "app/shell/desktop_entry.hpp"

#ifndef ZEPO_CRASH_REPORT_URL
#define ZEPO_CRASH_REPORT_URL ""
#endif

namespace zepo::shell {
namespace {

std::string exceptionTypeName(std::exception_ptr error) {
  if (!error) return "unknown";
  try {
    std::rethrow_exception(error);
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
  }
}

std::string newReportId() {
  gchar* uuid = g_uuid_string_random();
  std::string id;
  for (const char* c = uuid; *c != '\0'; ++c) {
    if (*c != '-') id += *c;
  }
  g_free(uuid);
  return id;
}

nlohmann::json osInfo() {
  struct utsname names {};
  if (uname(&names) != 0) return {{"name", "Linux"}};
  return {{"name", names.sysname}, {"version", names.release}, {"arch", names.machine}};
}

// The executable's path, or "" when it cannot be found.
std::string executablePath() {
  try {
    return runningExecutablePath();
  } catch (const std::exception&) {
    return "";
  }
}

// A report as JSON text; bytes that are not UTF-8 (an error message may
// carry a file name) become replacement characters instead of losing it.
std::string reportText(const nlohmann::json& report, int indent) {
  return report.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json baseReport(const char* kind, rt::Scheduler& scheduler) {
  GDateTime* now = g_date_time_new_from_unix_utc(scheduler.nowEpochMs() / 1000);
  gchar* stamp = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
  nlohmann::json report = {
      {"id", newReportId()},
      {"kind", kind},
      {"timestamp", stamp},
      {"release", std::string("zepo@") + installedAppVersion()},
      {"platform", "linux"},
      {"os", osInfo()},
      // The client's default personal data: the machine's name and where
      // the application runs from.
      {"server_name", g_get_host_name()},
      {"executable", executablePath()},
  };
  g_free(stamp);
  g_date_time_unref(now);
  return report;
}

struct Delivery {
  rt::Promise<bool> promise;
  std::string address;
};

void delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  if (body != nullptr) g_bytes_unref(body);
  SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
  guint status = message != nullptr ? soup_message_get_status(message) : 0;
  bool ok = error == nullptr && status >= 200 && status < 300;
  if (!ok) {
    rt::debugPrint("crash report not delivered: " +
                   (error != nullptr ? std::string(error->message) : "status " + std::to_string(status)));
  }
  g_clear_error(&error);
  delivery->promise.setValue(ok);
}

CrashReporter* processReporter = nullptr;
std::terminate_handler previousTerminate = nullptr;

void terminateWithReport() {
  if (processReporter != nullptr) {
    if (std::exception_ptr error = std::current_exception()) {
      try {
        CrashReporter* reporter = processReporter;
        processReporter = nullptr;
        // The process is ending: the report is kept on disk, not sent.
        reporter->keep(reporter->errorReport("Uncaught exception", error));
      } catch (...) {
        // The process is ending and the report itself failed: nothing is left to tell.
      }
    }
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

std::optional<std::string> CrashReportSettings::defaultReportDir() {
  const char* stateHome = g_getenv("XDG_STATE_HOME");
  if (stateHome != nullptr && g_path_is_absolute(stateHome)) return std::string(stateHome) + "/zepo/crash-reports";
  const char* home = g_getenv("HOME");
  if (home != nullptr && g_path_is_absolute(home)) return std::string(home) + "/.local/state/zepo/crash-reports";
  return std::nullopt;
}

CrashReportSettings CrashReportSettings::fromDeployment() {
  CrashReportSettings settings;
  settings.reportDir = defaultReportDir().value_or("");
  settings.address = ZEPO_CRASH_REPORT_URL;
  if (settings.address.empty()) {
    const char* fromEnv = g_getenv("ZEPO_CRASH_REPORT_URL");
    if (fromEnv != nullptr) settings.address = fromEnv;
  }
  return settings;
}

bool isAllowedReportAddress(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  std::string scheme = g_uri_get_scheme(uri) != nullptr ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (host.empty()) return false;
  if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0) return true;
  if (g_ascii_strcasecmp(scheme.c_str(), "http") != 0) return false;
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || g_ascii_strcasecmp(host.c_str(), "localhost") == 0;
}

namespace {

// The redaction is one left-to-right scan with bounded look-ahead: no
// recursion and no backtracking, so any length of text costs linear time and
// constant stack (this runs inside the process-wide error sink).

constexpr std::string_view kRedacted = "[redacted]";
// The longest quoted value looked for whole; a longer one ends where an
// unquoted value would.
constexpr std::size_t kLongestQuotedValue = 8192;

bool isWordChar(char c) { return g_ascii_isalnum(c) || c == '_'; }
// Characters of a token value (base64, base64url, percent-encoded).
bool isTokenChar(char c) {
  return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' || c == '-' ||
         c == '%';
}
// The most backslashes an escaped name's letter is looked for with.
constexpr std::size_t kDeepestEscape = 16;

bool isJwtChar(char c) { return g_ascii_isalnum(c) || c == '_' || c == '-'; }
// Characters of an authorization scheme's name ("AWS4-HMAC-SHA256").
bool isSchemeChar(char c) { return g_ascii_isalnum(c) || c == '_' || c == '-'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Between a name, its separator and its value: blanks and line breaks.
bool isGap(char c) { return g_ascii_isspace(c); }
// Where the value of a named parameter ends.
bool endsValue(char c) {
  return g_ascii_isspace(c) || c == '"' || c == '\'' || c == '\\' || c == '&' || c == ',' || c == ';' || c == '}';
}

std::size_t skip(const std::string& t, std::size_t i, bool (*pred)(char)) {
  while (i < t.size() && pred(t[i])) ++i;
  return i;
}

bool startsWithNoCase(const std::string& t, std::size_t i, std::string_view prefix) {
  return t.size() - i >= prefix.size() && g_ascii_strncasecmp(t.data() + i, prefix.data(), prefix.size()) == 0;
}

// Names whose values are secrets: a word ending in one of these.
bool isSecretName(std::string word) {
  for (char& c : word) c = g_ascii_tolower(c);
  static constexpr std::string_view kEndings[] = {"token",   "tokens",     "key",         "keys",
                                                  "secret",  "secrets",    "password",    "passwd",
                                                  "session", "apikey",     "authorization", "auth",
                                                  "jwt",     "credential", "credentials", "code_verifier",
                                                  "auth_code", "nonce"};
  for (std::string_view ending : kEndings) {
    if (word.size() >= ending.size() && word.compare(word.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

// The character a percent escape at t[i] ("%3D") stands for, or 0.
char percentDecoded(const std::string& t, std::size_t i) {
  if (i + 2 >= t.size() || t[i] != '%' || !g_ascii_isxdigit(t[i + 1]) || !g_ascii_isxdigit(t[i + 2])) return 0;
  return static_cast<char>(g_ascii_xdigit_value(t[i + 1]) * 16 + g_ascii_xdigit_value(t[i + 2]));
}

// "code" is a secret name only as a parameter of a query or a fragment
// ("?code=", "&code=", "#code=", also percent-encoded inside another address:
// "%3Fcode%3D"): elsewhere it is a database's or a program's code. `before`
// is the character before the name (decoded when it was an escape).
bool isQueryCode(std::string_view name, char before) {
  return g_ascii_strncasecmp(name.data(), "code", 4) == 0 && name.size() == 4 &&
         (before == '?' || before == '&' || before == '#');
}

// The length of a name's separator at t[j]: ':' or '=', or either
// percent-encoded ("%3D", "%3A"); 0 when there is none.
std::size_t separatorLength(const std::string& t, std::size_t j) {
  if (j >= t.size()) return 0;
  if (t[j] == ':' || t[j] == '=') return 1;
  const char c = percentDecoded(t, j);
  return c == ':' || c == '=' ? 3 : 0;
}

// The length of a \uXXXX escape of an ASCII word character at t[i] (JSON's
// way of spelling a name's letter, its backslash itself escaped once or more
// inside escaped JSON), with the character in `c`; 0 when there is none.
std::size_t escapedWordChar(const std::string& t, std::size_t i, char& c) {
  std::size_t j = i;
  // A few levels of escaping at most: a long run of backslashes costs no
  // scan of it at each of its characters.
  while (j < t.size() && t[j] == '\\' && j - i < kDeepestEscape) ++j;
  if (j == i || j + 5 > t.size() || t[j] != 'u') return 0;
  int value = 0;
  for (std::size_t k = j + 1; k < j + 5; ++k) {
    if (!g_ascii_isxdigit(t[k])) return 0;
    value = value * 16 + g_ascii_xdigit_value(t[k]);
  }
  if (value >= 0x80 || !isWordChar(static_cast<char>(value))) return 0;
  c = static_cast<char>(value);
  return j + 5 - i;
}

// The end of the word at t[i]: word characters and escapes of them; the
// word as it reads (escapes decoded) in `word`.
std::size_t wordAt(const std::string& t, std::size_t i, std::string& word) {
  word.clear();
  while (i < t.size()) {
    char c = t[i];
    if (isWordChar(c)) {
      word += c;
      ++i;
    } else if (std::size_t n = escapedWordChar(t, i, c)) {
      word += c;
      i += n;
    } else {
      break;
    }
  }
  return i;
}

bool endsWithNoCase(std::string_view word, std::string_view ending) {
  return word.size() >= ending.size() &&
         g_ascii_strncasecmp(word.data() + word.size() - ending.size(), ending.data(), ending.size()) == 0;
}

// The end of a JWT (three base64url parts, the last may be empty) at `i`, or
// `i` when there is none.
std::size_t jwtEnd(const std::string& t, std::size_t i) {
  if (t.compare(i, 3, "eyJ") != 0) return i;
  std::size_t j = skip(t, i + 3, isJwtChar);
  if (j == i + 3 || j >= t.size() || t[j] != '.') return i;
  std::size_t k = skip(t, j + 1, isJwtChar);
  if (k == j + 1) return i;
  if (k < t.size() && t[k] == '.') k = skip(t, k + 1, isJwtChar);
  return k;
}

// A quote, plain or escaped once or more (\" inside JSON text in JSON).
std::size_t quoteEnd(const std::string& t, std::size_t i) {
  std::size_t j = i;
  while (j < t.size() && t[j] == '\\') ++j;
  if (j < t.size() && (t[j] == '"' || t[j] == '\'')) return j + 1;
  return i;
}

// The end of a quoted value whose opening quote (t[from, valueStart)) was
// just read: where the same quote, escaped the same number of times, closes
// it; npos when it is not closed. A quote escaped once more than the opening
// one (\" inside "...", \\\" inside \"...\") belongs to the value, and so do
// the escaped backslashes before a closing quote ("ab\\").
std::size_t closingQuote(const std::string& t, std::size_t from, std::size_t valueStart) {
  const std::size_t escapes = valueStart - from - 1;  // the backslashes of the opening quote
  const char quote = t[valueStart - 1];
  // Bounded look-ahead keeps the whole scan linear.
  const std::size_t end = std::min(t.size(), valueStart + kLongestQuotedValue);
  std::size_t run = 0;  // backslashes just before t[k]
  for (std::size_t k = valueStart; k < end; ++k) {
    if (t[k] == '\\') {
      ++run;
      continue;
    }
    // At each level of escaping a backslash doubles and a quote gains one
    // more: the closing quote's run is the opening one's plus whole escaped
    // backslashes.
    if (t[k] == quote && run % (2 * (escapes + 1)) == escapes) return k - escapes;
    run = 0;
  }
  return std::string::npos;
}

// The end of the credentials of an authorization scheme that stand unquoted
// from `i`: the end of the line (also an escaped line break), or a quote
// that is not a parameter's own (name="value"), which closes the text around.
std::size_t credentialsEnd(const std::string& t, std::size_t i) {
  // All of it is taken (a run of backslashes at once): no bound is needed
  // for a linear scan.
  const std::size_t start = i;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\n' || c == '\r') break;
    if (c != '\\' && c != '"' && c != '\'') {
      ++i;
      continue;
    }
    const std::size_t run = skip(t, i, [](char b) { return b == '\\'; });
    if (run > i && run < t.size() && (t[run] == 'n' || t[run] == 'r')) break;  // an escaped line break
    if (run >= t.size() || (t[run] != '"' && t[run] != '\'')) {
      i = run;
      continue;
    }
    const std::size_t open = run + 1;
    const std::size_t close = i > start && t[i - 1] == '=' ? closingQuote(t, i, open) : std::string::npos;
    if (close == std::string::npos) break;
    i = close + (open - i);
  }
  return i;
}

// A word that looks like a credential rather than prose: long enough and
// with a digit or a token punctuation mark.
bool looksLikeSecretValue(const std::string& t, std::size_t from, std::size_t to) {
  if (to - from < 6) return false;
  for (std::size_t i = from; i < to; ++i) {
    char c = t[i];
    if (g_ascii_isdigit(c) || c == '-' || c == '_' || c == '.' || c == '%' || c == '+' || c == '/' || c == '=') {
      return true;
    }
  }
  return false;
}

// A Basic credential (base64): long enough and not a plain capitalised word.
bool looksLikeBasicCredential(const std::string& t, std::size_t from, std::size_t to) {
  if (to - from < 8) return false;
  for (std::size_t i = from; i < to; ++i) {
    char c = t[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return false;
  }
  for (std::size_t i = from + 1; i < to; ++i) {
    if (g_ascii_isupper(t[i]) || g_ascii_isdigit(t[i]) || t[i] == '+' || t[i] == '/' || t[i] == '=') return true;
  }
  return false;
}

// Characters of a cookie's name (a token of the header grammar).
bool isCookieNameChar(char c) {
  return c > ' ' && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}
// The longest cookie name looked for: what follows a longer one is no cookie
// (and the scan stays linear).
constexpr std::size_t kLongestCookieName = 256;
// The longest cookie value without a name looked for.
constexpr std::size_t kLongestBareCookie = 512;
// Where a cookie's unquoted value ends.
bool endsCookieValue(char c) { return g_ascii_isspace(c) || c == ';' || c == '"' || c == '\'' || c == '\\'; }

// The cookies of a header's value from `i` ("a=1; b=2"), each value
// redacted into `out` (only the first, a response's cookie, when
// `firstOnly`: the rest are its attributes); the end of what was read, or
// `i` when no cookie stands there.
std::size_t redactCookies(const std::string& t, std::size_t i, bool firstOnly, std::string& out) {
  std::size_t k = i;
  std::string redacted;
  for (;;) {
    const std::size_t nameStart = skip(t, k, isBlank);
    std::size_t nameEnd = nameStart;
    while (nameEnd < t.size() && nameEnd - nameStart <= kLongestCookieName && isCookieNameChar(t[nameEnd])) ++nameEnd;
    if (nameEnd == nameStart || nameEnd >= t.size() || t[nameEnd] != '=') break;
    std::size_t valueStart = nameEnd + 1;
    std::size_t valueEnd = valueStart;
    if (valueStart < t.size() && t[valueStart] == '"') {  // a quoted value: its quotes stay
      ++valueStart;
      valueEnd = valueStart;
      while (valueEnd < t.size() && t[valueEnd] != '"' && t[valueEnd] != '\n' && t[valueEnd] != ';') ++valueEnd;
    } else {
      while (valueEnd < t.size() && !endsCookieValue(t[valueEnd])) ++valueEnd;
    }
    redacted.append(t, k, valueStart - k);
    if (valueEnd > valueStart) redacted += kRedacted;
    k = valueEnd;
    if (valueStart > nameEnd + 1 && k < t.size() && t[k] == '"') redacted += t[k++];
    if (firstOnly) break;
    const std::size_t next = skip(t, k, isBlank);
    if (next >= t.size() || t[next] != ';') break;
    redacted.append(t, k, next + 1 - k);
    k = next + 1;
  }
  if (k == i) {
    // A value without a name ("cookie=s3ss10n"), when it looks like one;
    // looked for over a bounded stretch, so the scan stays linear.
    std::size_t end = i;
    while (end < t.size() && end - i <= kLongestBareCookie && !endsCookieValue(t[end])) ++end;
    if (end - i > kLongestBareCookie || !looksLikeSecretValue(t, i, end) || startsWithNoCase(t, i, kRedacted)) {
      return i;
    }
    out += kRedacted;
    return end;
  }
  out += redacted;
  return k;
}

}  // namespace

std::string redactSecrets(const std::string& text) {
  const std::string& t = text;
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  // Where a scheme named by an authorization key starts: its credential is
  // redacted whatever it looks like.
  std::size_t keyedScheme = std::string::npos;
  std::string word;
  char escaped = 0;
  while (i < t.size()) {
    const bool wordStart = i == 0 || !isWordChar(t[i - 1]);
    // A JWT is found wherever it starts, also right after an escape that
    // ends in a letter or digit ("%22eyJ...", "\\neyJ...").
    if (t[i] == 'e' && (wordStart || (i >= 3 && t[i - 3] == '%') || (i >= 2 && t[i - 2] == '\\'))) {
      if (std::size_t end = jwtEnd(t, i); end != i) {
        out += kRedacted;
        i = end;
        continue;
      }
    }
    if (!wordStart || (!isWordChar(t[i]) && escapedWordChar(t, i, escaped) == 0)) {
      out += t[i++];
      continue;
    }
    // The letters of an escape ("%22", "\\n") before a JWT are not a word.
    if (i > 0 && t[i - 1] == '%' && i + 2 < t.size() && g_ascii_isxdigit(t[i]) && g_ascii_isxdigit(t[i + 1]) &&
        t.compare(i + 2, 3, "eyJ") == 0) {
      out.append(t, i, 2);
      i += 2;
      continue;
    }
    if (i > 0 && t[i - 1] == '\\' && t.compare(i + 1, 3, "eyJ") == 0) {
      out += t[i++];
      continue;
    }
    const std::size_t wordEnd = wordAt(t, i, word);
    // After a percent escape the name starts past its two hex digits
    // ("%26code" is "&" and "code"); `before` is the character before it.
    std::string_view name = word;
    char before = i > 0 ? t[i - 1] : '\0';
    if (i > 0 && t[i - 1] == '%' && word.size() > 2 && g_ascii_isxdigit(t[i]) && g_ascii_isxdigit(t[i + 1])) {
      before = percentDecoded(t, i - 1);
      name.remove_prefix(2);
    }
    // An authorization scheme and its credential: "Bearer x", "Basic x".
    const bool bearer = g_ascii_strcasecmp(word.c_str(), "bearer") == 0;
    const bool basic = g_ascii_strcasecmp(word.c_str(), "basic") == 0;
    if (bearer || basic) {
      std::size_t valueStart = skip(t, wordEnd, bearer ? isGap : isBlank);
      std::size_t valueEnd = skip(t, valueStart, isTokenChar);
      bool secret = valueStart > wordEnd && valueEnd > valueStart && !startsWithNoCase(t, valueStart, kRedacted) &&
                    (bearer || i == keyedScheme || looksLikeBasicCredential(t, valueStart, valueEnd));
      if (secret) {
        out.append(t, i, valueStart - i);
        out += kRedacted;
        i = valueEnd;
        continue;
      }
    } else if (endsWithNoCase(name, "cookie")) {
      // A request's cookies ("Cookie: a=1; b=2") or a response's cookie and
      // its attributes ("Set-Cookie: a=1; Path=/").
      const bool response = endsWithNoCase(name, "setcookie") || endsWithNoCase(name, "set_cookie") ||
                            (name.size() == 6 && i >= 4 && g_ascii_strncasecmp(t.data() + i - 4, "set-", 4) == 0);
      std::size_t j = skip(t, quoteEnd(t, wordEnd), isGap);
      if (j < t.size() && (t[j] == ':' || t[j] == '=')) {
        const std::size_t valueStart = quoteEnd(t, skip(t, j + 1, isGap));
        out.append(t, i, valueStart - i);
        i = redactCookies(t, valueStart, response, out);
        continue;
      }
    } else if (isSecretName(std::string(name)) ||
               (isQueryCode(name, before) && separatorLength(t, wordEnd) > 0)) {
      // name [quote] [gap] (: or =) [gap] [quote] value; a gap may hold
      // line breaks (pretty-printed JSON). Inside a percent-encoded address
      // the separator is encoded too ("%3D"), and so is what ends the value.
      std::size_t j = quoteEnd(t, wordEnd);
      j = skip(t, j, isGap);
      if (const std::size_t separator = separatorLength(t, j); separator > 0) {
        const bool encoded = separator == 3;
        j = skip(t, j + separator, isGap);
        const std::size_t quoteStart = j;
        j = quoteEnd(t, j);
        std::size_t valueEnd = j;
        // A quoted value runs to its closing quote, blanks and all.
        const std::size_t closing = j > quoteStart ? closingQuote(t, quoteStart, j) : std::string::npos;
        if (closing != std::string::npos) {
          valueEnd = closing;
        } else {
          while (valueEnd < t.size() && !endsValue(t[valueEnd])) {
            if (encoded && t[valueEnd] == '%') {
              const char c = percentDecoded(t, valueEnd);
              if (c == '#' || (c != '\0' && endsValue(c))) break;
            }
            ++valueEnd;
          }
        }
        const std::size_t schemeEnd = skip(t, j, isWordChar);
        const std::string scheme = t.substr(j, schemeEnd - j);
        const bool schemeFollows = (g_ascii_strcasecmp(scheme.c_str(), "bearer") == 0 ||
                                    g_ascii_strcasecmp(scheme.c_str(), "basic") == 0) &&
                                   schemeEnd < t.size() && isGap(t[schemeEnd]);
        if (schemeFollows) {
          // The scheme's own turn redacts the credential.
          out.append(t, i, j - i);
          i = keyedScheme = j;
          continue;
        }
        // Any other scheme ("Token x", "Digest a=\"b\", c=\"d\""): its name
        // stays, its credentials go whole, to the closing quote or the end
        // of the line.
        if (endsWithNoCase(name, "authorization") && j < t.size() && g_ascii_isalpha(t[j])) {
          const std::size_t nameEnd = skip(t, j, isSchemeChar);
          const std::size_t credentials = skip(t, nameEnd, isBlank);
          if (credentials > nameEnd && credentials < t.size() && !isGap(t[credentials])) {
            const std::size_t end = startsWithNoCase(t, credentials, kRedacted) ? credentials + kRedacted.size()
                                    : closing != std::string::npos       ? closing
                                                                          : credentialsEnd(t, credentials);
            if (end > credentials) {
              out.append(t, i, credentials - i);
              out += kRedacted;  // also where it stood already
              i = end;
              continue;
            }
          }
        }
        if (valueEnd > j && !startsWithNoCase(t, j, kRedacted)) {
          out.append(t, i, j - i);
          out += kRedacted;
          i = valueEnd;
          continue;
        }
      } else {
        // Unkeyed: "token tok-123 expired".
        std::size_t valueStart = skip(t, wordEnd, isBlank);
        std::size_t valueEnd = skip(t, valueStart, isTokenChar);
        if (valueStart > wordEnd && looksLikeSecretValue(t, valueStart, valueEnd) &&
            !startsWithNoCase(t, valueStart, kRedacted)) {
          out.append(t, i, valueStart - i);
          out += kRedacted;
          i = valueEnd;
          continue;
        }
      }
    }
    out.append(t, i, wordEnd - i);
    i = wordEnd;
  }
  return out;
}

CrashReporter::CrashReporter(rt::Scheduler& scheduler, CrashReportSettings settings)
    : scheduler_(scheduler), settings_(std::move(settings)) {
  if (!settings_.address.empty() && !isAllowedReportAddress(settings_.address)) {
    rt::debugPrint("crash reports are not sent: the address must be https");
    settings_.address.clear();
  }
  if (!settings_.address.empty()) {
    session_ = soup_session_new_with_options("timeout", 20u, "user-agent", "zepo", nullptr);
  }
}

CrashReporter::~CrashReporter() {
  if (processReporter == this) processReporter = nullptr;
  if (session_ != nullptr) {
    soup_session_abort(session_);
    g_object_unref(session_);
  }
}

nlohmann::json CrashReporter::errorReport(std::string_view context, std::exception_ptr error) const {
  nlohmann::json report = baseReport("error", scheduler_);
  report["error"] = {
      {"context", redactSecrets(std::string(context))},
      {"type", exceptionTypeName(error)},
      {"message", redactSecrets(rt::describeError(error))},
  };
  return report;
}

nlohmann::json CrashReporter::feedbackReport(const Feedback& feedback) const {
  nlohmann::json report = baseReport("feedback", scheduler_);
  report["feedback"] = {
      {"name", feedback.name},
      {"email", feedback.email},
      {"message", redactSecrets(feedback.message)},
  };
  return report;
}

namespace {

// A folder of this user, opened without following a link: `name` inside
// the folder `at` (or the path `name` when `at` is AT_FDCWD), made with
// `mode` when missing. -1 when refused, with a log line.
int openOwnFolder(int at, const std::string& name, const std::string& path, mode_t mode) {
  if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) {
    rt::debugPrint("crash report not kept: cannot create " + path);
    return -1;
  }
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const bool link = errno == ELOOP || errno == ENOTDIR;
    rt::debugPrint("crash report not kept: " + path +
                   (link ? " is a symbolic link or not a folder; refused" : std::string(": ") + std::strerror(errno)));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    rt::debugPrint("crash report not kept: " + path + " belongs to another user; refused");
    ::close(fd);
    return -1;
  }
  return fd;
}

// The report folder and the application's folder holding it, while open.
struct ReportFolders {
  int parent = -1;
  int reports = -1;
  ~ReportFolders() {
    if (reports >= 0) ::close(reports);
    if (parent >= 0) ::close(parent);
  }
};

// Opens the report folder and the application's folder that holds it:
// both made 0700 when missing, the report folder tightened to 0700 when
// looser. A link or anything but a folder of this user in the place of
// either is refused (reports would land where others can read or swap
// them); the folders above them are the user's to arrange. False when
// refused, with a log line.
bool openReportFolders(const std::string& dir, ReportFolders& folders) {
  gchar* parentPath = g_path_get_dirname(dir.c_str());
  gchar* above = g_path_get_dirname(parentPath);
  const std::string parent = parentPath;
  const int made = g_mkdir_with_parents(above, 0700);
  g_free(above);
  g_free(parentPath);
  if (made != 0) {
    rt::debugPrint("crash report not kept: cannot create " + parent);
    return false;
  }
  folders.parent = openOwnFolder(AT_FDCWD, parent, parent, 0700);
  if (folders.parent < 0) return false;
  gchar* base = g_path_get_basename(dir.c_str());
  const std::string name = base;
  g_free(base);
  folders.reports = openOwnFolder(folders.parent, name, dir, 0700);
  if (folders.reports < 0) return false;
  struct stat st {};
  if (::fstat(folders.reports, &st) != 0 || ((st.st_mode & 07777) != 0700 && ::fchmod(folders.reports, 0700) != 0)) {
    rt::debugPrint("crash report not kept: cannot make " + dir + " private");
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> CrashReporter::keep(const nlohmann::json& report) {
  if (settings_.reportDir.empty()) return std::nullopt;
  ReportFolders folders;
  if (!openReportFolders(settings_.reportDir, folders)) return std::nullopt;
  std::string stamp = report.value("timestamp", "");
  for (char& c : stamp) {
    if (c == ':') c = '-';
  }
  const std::string name = stamp + "-" + report.value("id", "report") + ".json";
  const std::string file = settings_.reportDir + "/" + name;
  const std::string text = reportText(report, 2) + "\n";
  // Written beside the folder, under a name nobody can guess, created
  // exclusively with mode 0600, and renamed into it whole: whoever lists the
  // folder sees complete reports only.
  const std::string temp = ".crash-report-" + newReportId();
  const int fd = ::openat(folders.parent, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  int error = ok ? 0 : errno;
  if (ok) {
    ok = writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok) error = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && ::renameat(folders.parent, temp.c_str(), folders.reports, name.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (!ok) ::unlinkat(folders.parent, temp.c_str(), 0);
  }
  if (!ok) {
    rt::debugPrint(std::string("crash report not kept: ") + std::strerror(error));
    return std::nullopt;
  }
  written_.push_back(file);
  return file;
}

rt::Future<bool> CrashReporter::submit(const nlohmann::json& report) {
  keep(report);
  if (session_ == nullptr) return rt::makeReadyFuture(scheduler_, false);
  SoupMessage* message = soup_message_new("POST", settings_.address.c_str());
  if (message == nullptr) return rt::makeReadyFuture(scheduler_, false);
  std::string body = reportText(report, -1);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  auto* delivery = new Delivery{rt::Promise<bool>(scheduler_), settings_.address};
  rt::Future<bool> done = delivery->promise.future();
  soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, nullptr, delivered, delivery);
  g_object_unref(message);
  return done;
}

void CrashReporter::report(std::string_view context, std::exception_ptr error) noexcept {
  try {
    rt::debugPrint(redactSecrets(std::string(context) + ": " + rt::describeError(error)));
    submit(errorReport(context, error)).ignore();
  } catch (...) {
    // A report that cannot be made is dropped; the application carries on.
  }
}

rt::Future<bool> CrashReporter::sendFeedback(const Feedback& feedback) { return submit(feedbackReport(feedback)); }

CrashReporter& bootstrapCrashReports(rt::Scheduler& scheduler) {
  static CrashReporter reporter(scheduler, CrashReportSettings::fromDeployment());
  processReporter = &reporter;
  rt::setErrorSink(&reporter);
  if (previousTerminate == nullptr) previousTerminate = std::set_terminate(terminateWithReport);
  return reporter;
}

void bootstrapSentry(rt::Scheduler& scheduler, const std::function<void()>& runner) {
  bootstrapCrashReports(scheduler);
  rt::runGuarded("Uncaught exception", runner);
}

}  // namespace zepo::shell
