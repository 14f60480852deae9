// script.cc - reading an engine's script.
//
// One rule a line: a match, then actions. Words are separated by blanks; texts are
// in double quotes with \" \\ \n \t \r escapes; "#" outside quotes starts a comment.
//
//   lock-configuration error "configuration database locked by admin"
//   hello refuse times 1
//   command ~"show version" delay 200 reply "<output>hi</output>"
//   commit-configuration cut 30 close
#include "peersim.h"
#include "script_internal.h"
#include "faults_internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace peersim {

namespace {

// One token of a script line. quoted records whether it came from double quotes, so parse_rule can
// tell a text argument from a keyword that is spelled the same, such as a quoted "close".
struct Word {
    std::string text;
    bool quoted = false;
};

// Splits a line into words; false on an unterminated text or a bad escape.
bool split_words(std::string_view line, std::vector<Word> &words, std::string &error) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A "#" only starts a comment where a word would begin: inside quotes the text loop takes
        // it, and inside a bare word it stays part of the word, so a#b is one word.
        if (c == '#') break;
        Word w;
        // Escapes are decoded as they are read. A backslash as the last character of the line gets
        // the same error as a missing closing quote.
        if (c == '"') {
            w.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    error = "text without its closing quote";
                    return false;
                }
                char d = line[i++];
                if (d == '"') break;
                if (d == '\\') {
                    if (i >= line.size()) {
                        error = "text without its closing quote";
                        return false;
                    }
                    // Only these five escapes exist. Any other character after a backslash rejects
                    // the whole line.
                    switch (line[i++]) {
                    case 'n':
                        d = '\n';
                        break;
                    case 't':
                        d = '\t';
                        break;
                    case 'r':
                        d = '\r';
                        break;
                    case '"':
                        d = '"';
                        break;
                    case '\\':
                        d = '\\';
                        break;
                    default:
                        error = "unknown escape in a text";
                        return false;
                    }
                }
                w.text += d;
            }
        } else if (c == '~' && i + 1 < line.size() && line[i + 1] == '"') {
            // ~"text" is one word: the substring match.
            std::vector<Word> inner;
            // i moves onto the opening quote. end skips two characters at each backslash, so an
            // escaped quote does not end the scan. The quoted part, both quotes included, is split
            // again as one quoted word, and its decoded text gets the "~" prefix: ~"a\"b" becomes
            // the bare word ~a"b. A "~" not followed by a quote is read as an ordinary bare word.
            ++i;
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            if (!split_words(line.substr(i, end + 1 - i), inner, error)) return false;
            w.text = "~" + (inner.empty() ? std::string() : inner[0].text);
            i = end + 1;
        } else {
            // A bare word runs to the next blank, so quotes and "#" inside it are taken literally.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                w.text += line[i++];
            }
        }
        words.push_back(std::move(w));
    }
    return true;
}

// Accepts only an unsigned decimal that starts with a digit, so a blank, "+" or "-" that strtol
// would accept is rejected. Trailing characters, overflow (errno set) and values above max also
// fail. With max 600000, "200" gives 200, while "700000" and "12ms" fail.
bool to_number(const std::string &text, long max, long &out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// The caller passes at least one word. The first word is the match and may carry [name=value]. An
// optional ~ word may follow. Then come the actions, each taking at most one argument word. Checks
// across the actions come last.
bool parse_rule(const std::vector<Word> &words, Rule &rule, std::string &error) {
    std::string match = words[0].text;
    if (words[0].quoted || match.empty() || match[0] == '~') {
        error = "a rule starts with an element name, \"hello\", \"rcmd\", \"abort\" or \"*\"";
        return false;
    }
    // Example: "get[a=b]" has open 3 and eq 5, so attribute is "a", attribute_value is "b" and
    // element becomes "get". The word has to end in "]" and has to hold an "=" after the "[".
    if (const std::size_t open = match.find('['); open != std::string::npos) {
        const std::size_t eq = match.find('=', open);
        if (match.back() != ']' || eq == std::string::npos) {
            error = "attribute match is [name=value]";
            return false;
        }
        rule.has_attribute = true;
        rule.attribute = match.substr(open + 1, eq - open - 1);
        rule.attribute_value = match.substr(eq + 1, match.size() - eq - 2);
        match.resize(open);
    }
    rule.element = match;
    std::size_t i = 1;
    // Only the word right after the match can be the substring match. A ~ word in any later
    // position is reported as an unknown action.
    if (i < words.size() && !words[i].quoted && words[i].text.starts_with("~")) {
        rule.contains = words[i].text.substr(1);
        ++i;
    }
    // Consumes the next word by advancing i, so the loop's own ++i then steps past both the
    // keyword and its text.
    auto text_arg = [&](std::string &out) {
        if (i + 1 >= words.size() || !words[i + 1].quoted) {
            error = "\"" + words[i].text + "\" needs a quoted text";
            return false;
        }
        out = words[++i].text;
        return true;
    };
    auto number_arg = [&](long max, long &out) {
        if (i + 1 >= words.size() || words[i + 1].quoted ||
            !to_number(words[i + 1].text, max, out)) {
            error = "\"" + words[i].text + "\" needs a number up to " + std::to_string(max);
            return false;
        }
        ++i;
        return true;
    };
    // Repeating a keyword overwrites the earlier value. The one exception is multi, which adds
    // more names to its list.
    for (; i < words.size(); ++i) {
        const std::string &w = words[i].text;
        long n = 0;
        if (words[i].quoted) {
            error = "text \"" + w + "\" is not an action";
            return false;
        } else if (w == "reply") {
            if (!text_arg(rule.reply)) return false;
            rule.has_reply = true;
        } else if (w == "raw") {
            if (!text_arg(rule.raw)) return false;
            rule.has_raw = true;
        } else if (w == "error") {
            if (!text_arg(rule.error)) return false;
            rule.has_error = true;
        } else if (w == "delay") {
            // delay and resume are capped at 600000 ms and split at 5. The caps for times and cut
            // are INT_MAX and LONG_MAX, so the casts keep the value. "times 0" parses, but match
            // skips a rule with no uses left.
            if (!number_arg(600000, n)) return false;
            rule.delay_ms = static_cast<int>(n);
        } else if (w == "cut") {
            if (!number_arg(LONG_MAX, n)) return false;
            rule.cut = n;
        } else if (w == "resume") {
            if (!number_arg(600000, n)) return false;
            rule.resume_ms = static_cast<int>(n);
        } else if (w == "split") {
            if (!number_arg(5, n)) return false;
            rule.split = static_cast<int>(n);
        } else if (w == "times") {
            if (!number_arg(INT_MAX, n)) return false;
            rule.times = static_cast<int>(n);
        } else if (w == "multi") {
            if (i + 1 >= words.size() || words[i + 1].quoted) {
                error = "\"multi\" needs engine names separated by commas";
                return false;
            }
            // Example: "re0,re1" gives re0, then re1 (the substring from start to npos reaches the
            // end). "a,,b" or a trailing comma fails on the empty name.
            const std::string &list = words[++i].text;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = list.find(',', start);
                rule.multi.push_back(list.substr(start, comma - start));
                if (rule.multi.back().empty()) {
                    error = "empty engine name in \"multi\"";
                    return false;
                }
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (w == "close") {
            rule.close = true;
        } else if (w == "hang") {
            rule.hang = true;
        } else if (w == "refuse") {
            rule.refuse = true;
        } else if (w == "abort") {
            rule.abort = true;
        } else if (w == "pad") {
            rule.pad = true;
        } else if (w == "early") {
            rule.early = true;
        } else if (w == "locked-by") {
            if (!text_arg(rule.locked_by)) return false;
            rule.has_locked_by = true;
        } else {
            error = "unknown action \"" + w + "\"";
            return false;
        }
    }
    // The flags add up as integers. Each of the four decides the whole answer, so only one of them
    // may be present.
    if (rule.has_reply + rule.has_raw + rule.has_error + rule.abort > 1) {
        error = "at most one of reply, raw, error and abort";
        return false;
    }
    // The server looks at refuse only when answering the opening exchange and the remote-command
    // request.
    if (rule.refuse && rule.element != "hello" && rule.element != "rcmd") {
        error = "\"refuse\" applies to the opening exchange (hello) and to rcmd";
        return false;
    }
    // Both fields default to -1, which means not given.
    if (rule.resume_ms >= 0 && rule.cut < 0) {
        error = "\"resume\" follows a \"cut\"";
        return false;
    }
    if (rule.close && rule.hang) {
        error = "\"close\" and \"hang\" exclude each other";
        return false;
    }
    // A false result from check_fault_rule rejects the rule as well.
    if (!check_fault_rule(rule, error)) return false;
    // delay 0, times, early and resume do not count as actions on their own, so a rule with only
    // those is rejected.
    const bool any = rule.has_reply || rule.has_raw || rule.has_error || rule.delay_ms > 0 ||
                     rule.cut >= 0 || rule.close || rule.hang || rule.refuse || rule.abort ||
                     rule.split >= 0 || rule.pad || !rule.multi.empty() || rule.has_locked_by;
    if (!any) {
        error = "a rule needs at least one action";
        return false;
    }
    return true;
}

}  // namespace

// Lines are split at '\n' and numbered from 1. Blank and comment-only lines add no rule but still
// count toward the numbering. The first bad line stops the parse. Rules from earlier lines stay
// appended to rules. A last line without a newline is still read.
bool parse_script(std::string_view text, std::vector<Rule> &rules, std::string &error) {
    int line_no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++line_no;
        std::vector<Word> words;
        std::string why;
        Rule rule;
        rule.line = line_no;
        // parse_rule reads words[0], so it runs only on lines that have words.
        if (!split_words(line, words, why) || (!words.empty() && !parse_rule(words, rule, why))) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        if (!words.empty()) rules.push_back(std::move(rule));
    }
    return true;
}

// Returns an empty string when the script parses, otherwise the "line N: ..." error. The parsed
// rules are discarded.
std::string check_script(std::string_view text) {
    std::vector<Rule> rules;
    std::string error;
    return parse_script(text, rules, error) ? std::string() : error;
}

}  // namespace peersim
