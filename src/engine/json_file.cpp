/*
 * Turns JSON text into a document in two passes. The first streams the text through Checker, whose
 * callbacks count values and depth and stop the parse by returning false; the second builds the
 * document. Reading a file adds a size-bounded read in front and then takes the same path, so
 * texts and files obey the same limits.
 */
#include "engine/json_file.h"

#include "engine/files.h"

namespace eng {
namespace {

using json = nlohmann::json;

// A first pass that builds nothing: nesting, count and the parser's own complaints (an out-of-range
// number among them) end it with a message. Only a text that passes is parsed into a document, so no
// document deeper than the limit ever exists to be copied or destroyed recursively.
class Checker : public json::json_sax_t {
  public:
    explicit Checker(const JsonLimits& l) : limits_(l) {}
    std::string problem;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    // Keys are not counted, their values are: {"a": 1} makes two values, the object and the 1.
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    // sax_parse only returns a bool, so the reason is kept here for the caller's message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        problem = e.what();
        return false;
    }

  private:
    bool value() {
        if (++values_ <= limits_.max_values) return true;
        problem = "more than " + std::to_string(limits_.max_values) + " values";
        return false;
    }
    // A list or object counts as a value itself, then as a level. With max_depth 2, [[1]] passes
    // and [[[1]]] stops at the third bracket.
    bool open() {
        if (!value()) return false;
        if (++depth_ <= limits_.max_depth) return true;
        problem = "nested deeper than " + std::to_string(limits_.max_depth) + " levels";
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    // Held by reference: the limits must outlive the checker.
    const JsonLimits& limits_;
    size_t values_ = 0;
    int depth_ = 0;
};

} // namespace

bool parse_json_text(std::string_view text, const std::string& name, json& out, std::string* error,
                     const JsonLimits& limits) {
    auto fail = [&](const std::string& why) {
        if (error) *error = name + ": " + why;
        return false;
    };
    if (text.size() > limits.max_bytes)
        return fail("larger than " + std::to_string(limits.max_bytes) + " bytes");
    Checker check(limits);
    // The last argument asks for strict parsing, so anything but white space after the document is
    // an error.
    if (!json::sax_parse(text, &check, json::input_format_t::json, true)) {
        if (check.problem.empty()) check.problem = "not valid JSON";
        return fail("not valid JSON: " + check.problem);
    }
    // With exceptions turned off a failure comes back as a discarded value. On a failure before
    // this line, out keeps what it held.
    out = json::parse(text, nullptr, false);
    if (out.is_discarded()) return fail("not valid JSON");
    return true;
}

bool read_json_file(const std::string& path, json& out, std::string* error, const JsonLimits& limits) {
    std::string text;
    if (!read_file_bounded(path, limits.max_bytes, &text, error)) return false;
    return parse_json_text(text, path, out, error, limits);
}

} // namespace eng
