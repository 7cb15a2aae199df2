/*
 * Turns the joined content lines of a calendar into a tree of properties and components, and the
 * tree back into lines. Loading is recursive: a component hands each line inside it to
 * LoadChildItem, which picks the kind of item from the line's name, and whichever item loads moves
 * the one shared line index past what it took. Saving walks the same tree, where a property that
 * is still as it was read gives back its stored lines instead of being rebuilt. Nesting depth,
 * folded lines and the plain text switch are thread-local, each set by a scoped object that undoes
 * its change when it ends.
 */
#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include "tessaro/adaptors/icalendar/ics_policies.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <array>

namespace {

// Position of the first `character` outside double quotes before `to`, npos without one.
std::size_t FindOutsideQuotes(std::string_view text, char character, std::size_t from = 0,
                              std::size_t to = std::string::npos) {
    // The quote state starts afresh at `from`, so `from` must not lie inside a quoted run. After a
    // quote that is never closed everything counts as quoted, and the answer is npos.
    bool quoted = false;
    for (std::size_t i = from; i < std::min(text.size(), to); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == character && !quoted)
            return i;
    }
    return std::string::npos;
}

// ASCII letters only, whatever the locale: the bytes of a multi-byte UTF-8 character pass through
// unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `text` is folded, so `upper` must already be in upper case or nothing matches. The sizes
// are compared first because std::equal reads as many characters of `upper` as `text` has.
bool EqualsUpper(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(),
                      [](char c, char u) { return UpperAscii(c) == u; });
}

// Parameter names are upper case; their values keep the case they were written in.
std::string UpperParameterName(std::string_view parameter) {
    std::string upper(parameter);
    // Without an equals sign the whole text is the name: "tzid=Europe/Paris" becomes
    // "TZID=Europe/Paris", and "tzid" becomes "TZID".
    const std::size_t equals = std::min(upper.find('='), upper.size());
    std::transform(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(equals), upper.begin(),
                   UpperAscii);
    return upper;
}

std::string_view ParameterName(std::string_view parameter) {
    return parameter.substr(0, parameter.find('='));
}

// Decides whether the line after a property belongs to its value. "lunch at noon" does, having
// neither separator, and so does an empty line; "UID:1" starts a property of its own. A line
// beginning with a space or an equals sign continues the value even when it holds a colon.
bool ContinuesValue(const std::string& line) {
    if (line.find(';') == std::string::npos && line.find(':') == std::string::npos)
        return true;
    return !line.empty() && (line[0] == ' ' || line[0] == '=');
}

// The nesting depth of the component being parsed on this thread.
thread_local int nestingDepth = 0;

// Counts a level for as long as it lives, so every early return of a load lowers the depth again.
// A copy would lower it twice for one raise, hence no copying.
struct NestingLevel {
    NestingLevel() { ++nestingDepth; }
    ~NestingLevel() { --nestingDepth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

} // namespace

// One scan for the first colon or semicolon outside quotes: a line of many
// megabytes with neither was scanned and copied several times.
std::string ContentLineName(const std::string& line) {
    bool quoted = false;
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ':' || c == ';')) {
            end = i;
            break;
        }
    }
    return ToUpperA(line.substr(0, end));
}

bool LineIs(const std::string& line, std::string_view upper) { return EqualsUpper(line, upper); }

// A name without quotes is the line's when the line begins with it and a
// colon, a semicolon or the line's end follows.
bool LineNameIs(const std::string& line, std::string_view upper) {
    const std::size_t size = upper.size();
    // The size test keeps the character after the name in range. "begin:VEVENT" is a BEGIN line;
    // "BEGINS:1" is not, as an S follows the name.
    if (line.size() < size || !EqualsUpper(std::string_view(line).substr(0, size), upper))
        return false;
    return line.size() == size || line[size] == ':' || line[size] == ';';
}

// Cuts at the first colon without regard to quotes, as ContentLineValueUpper does, so the name
// taken from a BEGIN line and the one tested on its END line are cut alike. A line without a colon
// counts as having an empty value.
bool LineValueIs(const std::string& line, std::string_view upper) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? upper.empty()
                                      : EqualsUpper(std::string_view(line).substr(colon + 1), upper);
}

std::string ContentLineValueUpper(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : ToUpperA(line.substr(colon + 1));
}

// A table, not find_first_of: that looks each character up in the set by a
// call of its own, which made a text of megabytes slower to read than to copy.
std::size_t FindEscapable(std::string_view text, std::size_t from) {
    static constexpr auto kEscapable = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view("\\,;\t\r\n"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    for (std::size_t i = from; i < text.size(); ++i) {
        // The cast is needed where char is signed: a UTF-8 byte above 127 would otherwise be a
        // negative index.
        if (kEscapable[static_cast<unsigned char>(text[i])])
            return i;
    }
    return std::string::npos;
}

std::string Utf8Text(const std::u16string& text) {
    std::string narrow;
    WStringToUtf8(text, narrow);
    return narrow;
}

std::u16string WideText(const std::string& text) {
    std::u16string wide;
    Utf8ToWString(text, wide);
    return wide;
}

// A colon, semicolon or comma would end the value early when the line is read again, so such a
// value goes in quotes. Quotes within it are dropped, since they would close the quoted run:
// Lunch, "big" one becomes "Lunch, big one". A value already in quotes is left alone, so quoting
// twice does no harm.
std::string QuoteParameterValue(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value;
    if (value.find_first_of(":;,") == std::string::npos)
        return value;
    std::string bare = value;
    bare.erase(std::remove(bare.begin(), bare.end(), '"'), bare.end());
    return "\"" + bare + "\"";
}

// Loads one item starting at the line `pIterator` names, which must exist, and answers 0 when no
// item could be made or it failed to load. The index is not moved here: the new item reads its own
// first line again and moves on from there.
int LoadChildItem(int& pIterator, const ICSLines& pLines, ICSItems& items) {
    const std::string& line = pLines[static_cast<std::size_t>(pIterator)];
    std::unique_ptr<CICSLineItem> child;
    if (LineNameIs(line, "BEGIN"))
        child = CICSComponentPolicy::GetInstance().CreateNewComponent(ContentLineValueUpper(line));
    else
        child = CICSPropertyPolicy::GetInstance().CreateNewProperty(ContentLineName(line));
    if (!child)
        return 0;
    // Taken before the move, which empties `child`. The item itself stays where it is on the heap
    // even when loading goes on to add others.
    CICSLineItem& loaded = *child;
    items.push_back(std::move(child));
    return loaded.LoadIndirect(pIterator, pLines);
}

// ---- properties

namespace {
// Borrowed, not owned: the map must outlive the FoldedLines object that set it. Its keys are
// indexes into the very lines being loaded, so it must belong to the same ICSLines.
thread_local const std::unordered_map<std::size_t, std::string>* foldedLines = nullptr;
} // namespace

CICSProperty::FoldedLines::FoldedLines(const std::unordered_map<std::size_t, std::string>* lines)
    : previous_(foldedLines) {
    foldedLines = lines;
}

// Putting back the earlier map rather than null lets one load run inside another on the same
// thread.
CICSProperty::FoldedLines::~FoldedLines() { foldedLines = previous_; }

int CICSProperty::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    if (pIterator < 0 || static_cast<std::size_t>(pIterator) >= pLines.size())
        return 0;
    const std::size_t first = static_cast<std::size_t>(pIterator);
    const std::string& line = pLines[static_cast<std::size_t>(pIterator++)];
    // Colons within quotes belong to a parameter: ATTENDEE;CN="a:b":mailto:x splits into the head
    // ATTENDEE;CN="a:b" and the value mailto:x.
    const std::size_t colon = FindOutsideQuotes(line, ':');
    const bool bare = colon == std::string::npos;
    // The name and parameters before the colon (the whole line without one).
    const std::string_view head = std::string_view(line).substr(0, colon);
    // A line without a colon was read as a name and again as its own value,
    // and so written back twice over.
    std::string value = bare ? line : line.substr(colon + 1);
    // A line such as ":text" has no name and fails the load, yet the index has moved on and the
    // members below are still filled.
    const int result = head.empty() ? 0 : 1;
    if (result == 0)
        TraceWriteA(10, "CICSProperty::LoadIndirect lName.length() <= 0 lContinue:<%d> ", 0);

    const std::size_t semicolon = FindOutsideQuotes(head, ';');
    name_.assign(head.substr(0, semicolon));
    std::transform(name_.begin(), name_.end(), name_.begin(), UpperAscii);
    // AddParameters appends, so parameters of an earlier load would otherwise stay in front of the
    // new ones.
    parameters_.clear();
    if (semicolon != std::string::npos)
        AddParameters(head.substr(semicolon + 1));

    // Lines are joined on whole, with nothing between them and a leading space kept: "SUMMARY:a"
    // followed by the line "bc" gives the value "abc".
    while (static_cast<std::size_t>(pIterator) < pLines.size() &&
           ContinuesValue(pLines[static_cast<std::size_t>(pIterator)]))
        value += pLines[static_cast<std::size_t>(pIterator++)];
    // Holds the joined text of a line that had no colon. SaveToStrings compares the value with it
    // to tell whether the line may go back without a name and colon.
    bareLine_ = bare && !value.empty() ? std::make_shared<const std::string>(value) : nullptr;
    value_ = std::move(value);
    asRead_.reset();
    // A folded line, or lines without a name read as the value's continuation,
    // are kept as the file had them.
    const std::size_t last = static_cast<std::size_t>(pIterator);
    const bool continued = last > first + 1;
    // Without a map in force no original lines are kept. The test for an empty map spares a lookup
    // for each property of a file that has no folded lines.
    if (foldedLines && (continued || (!foldedLines->empty() && foldedLines->contains(first)))) {
        std::string lines;
        for (std::size_t index = first; index < last; ++index) {
            const auto folded = foldedLines->find(index);
            // A folded entry already carries its line ends, while a plain line has lost its own
            // and is given one, so every piece ends in a line break.
            lines += folded != foldedLines->end() ? folded->second : pLines[index] + "\r\n";
        }
        // Name, parameters and value are recorded as just parsed. Any later change to one of them
        // makes SaveToStrings build the line anew, so an edit is not hidden by the old text.
        asRead_ = std::make_shared<const AsRead>(AsRead{std::move(lines), name_, parameters_, value_});
    }
    return result;
}

void CICSProperty::SaveToStrings(ICSLines& out) {
    if (bareLine_ && value_ == *bareLine_) {
        out.push_back(*bareLine_);
        return;
    }
    // The single string added here may hold several physical lines with their line ends, so an
    // element of `out` is not always one bare line.
    if (asRead_ && name_ == asRead_->name && value_ == asRead_->value && parameters_ == asRead_->parameters) {
        out.push_back(asRead_->lines);
        return;
    }
    // Charset names go in lower case; neither holds the ";" that joins the
    // parameters, so each parameter is looked at alone.
    const auto namesCharset = [](const std::string& parameter) {
        return parameter.find("UTF-8") != std::string::npos ||
               parameter.find("US-ASCII") != std::string::npos;
    };
    // The parameters joined by ";", and a ";" before them unless that is empty.
    std::size_t joined = parameters_.empty() ? 0 : parameters_.size() - 1;
    // Ends as the length of the parameters joined by semicolons: "TZID=Europe/Paris" and "X=1"
    // give 1 + 17 + 3 = 21. It is 0 only when there is no parameter or a single empty one, which
    // is when no semicolon is written.
    for (const std::string& parameter : parameters_)
        joined += parameter.size();
    std::string line;
    // The 2 is for the semicolon before the parameters and the colon before the value.
    line.reserve(name_.size() + joined + value_.size() + 2);
    line += name_;
    if (std::any_of(parameters_.begin(), parameters_.end(), namesCharset)) {
        const std::string parameters =
            ReplaceAllA(ReplaceAllA(GetParametersText(), "UTF-8", "utf-8"), "US-ASCII", "us-ascii");
        if (!parameters.empty())
            line.append(1, ';').append(parameters);
    } else if (joined > 0) {
        for (const std::string& parameter : parameters_)
            line.append(1, ';').append(parameter);
    }
    line.append(1, ':').append(value_);
    out.push_back(std::move(line));
}

std::u16string CICSProperty::GetValue() const { return WideText(value_); }

// Values are joined by a bare comma and taken as they are: text whose own commas are not
// separators must be escaped by the caller first.
void CICSProperty::AddValue(const std::string& value) {
    if (!value_.empty())
        value_ += ",";
    value_ += value;
}

void CICSProperty::AddParameter(const std::string& name, const std::string& value) {
    parameters_.push_back(value.empty() ? name : name + "=" + QuoteParameterValue(value));
}

// Adds to the parameters already there. `text` starts with a name, not with a semicolon:
// TZID=X;CN="a;b" gives two parameters, the quoted semicolon being part of the second.
void CICSProperty::AddParameters(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // `start` is the beginning or just after an unquoted semicolon, so it is outside quotes as
        // FindOutsideQuotes requires.
        const std::size_t end = FindOutsideQuotes(text, ';', start);
        if (end == std::string::npos) {
            parameters_.push_back(UpperParameterName(text.substr(start)));
            return;
        }
        parameters_.push_back(UpperParameterName(text.substr(start, end - start)));
        start = end + 1;
    }
}

// `text` must not view this property's own parameters, which are cleared before it is read.
void CICSProperty::SetParameters(std::string_view text) {
    parameters_.clear();
    AddParameters(text);
}

// Replaces in place the first parameter that begins with `name`, keeping the order, or appends
// one. Names that came through AddParameters are upper case and the comparison is exact, so `name`
// must be upper case too.
void CICSProperty::SetParameter(const std::string& name, const std::string& value) {
    const std::string parameter = value.empty() ? name : name + "=" + QuoteParameterValue(value);
    for (std::string& existing : parameters_) {
        if (existing.rfind(name, 0) == 0) {
            existing = parameter;
            return;
        }
    }
    parameters_.push_back(parameter);
}

// Removes at most one parameter, the first that begins with `name`; 1 means one was removed.
int CICSProperty::RemoveParameter(const std::string& name) {
    for (auto it = parameters_.begin(); it != parameters_.end(); ++it) {
        if (it->rfind(name, 0) == 0) {
            parameters_.erase(it);
            return 1;
        }
    }
    return 0;
}

// Gives the value without its surrounding quotes, so CN="Room 1, West" answers Room 1, West. A
// parameter without an equals sign answers its whole text, and an absent one an empty string.
std::string CICSProperty::GetParam(const std::string& name) const {
    for (const std::string& parameter : parameters_) {
        if (parameter.rfind(name, 0) != 0)
            continue;
        const std::size_t equals = parameter.find('=');
        std::string value = equals == std::string::npos ? parameter : parameter.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// Tells an absent parameter from one written with an empty value, for which GetParam gives the
// same answer.
bool CICSProperty::ParamExists(const std::string& name) const {
    return std::any_of(parameters_.begin(), parameters_.end(),
                       [&](const std::string& p) { return p.rfind(name, 0) == 0; });
}

std::string CICSProperty::GetParametersText() const {
    std::string text;
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        text += (i == 0 ? "" : ";") + parameters_[i];
    return text;
}

// Rebuilds the list with the modelled parameters first, in the order given and without the empty
// ones, then the others in their old order. With TZID modelled as New, {X-A=1, TZID=Old} becomes
// {TZID=New, X-A=1}. Every name in `modelled` must also be in `modelledNames`, or its old
// parameter stays beside the new one.
void CICSProperty::ReplaceModelledParameters(
    std::initializer_list<std::pair<std::string_view, std::string_view>> modelled,
    std::initializer_list<std::string_view> modelledNames) {
    const auto isModelled = [&](const std::string& parameter) {
        return std::find(modelledNames.begin(), modelledNames.end(), ParameterName(parameter)) !=
               modelledNames.end();
    };
    const auto hasValue = [](const auto& entry) { return !entry.second.empty(); };
    // Most texts and times have none of these: their parameters stay as they are.
    if (std::none_of(modelled.begin(), modelled.end(), hasValue) &&
        std::none_of(parameters_.begin(), parameters_.end(), isModelled))
        return;
    std::vector<std::string> parameters;
    for (const auto& [name, value] : modelled) {
        if (!value.empty())
            parameters.push_back(std::string(name) + "=" + QuoteParameterValue(std::string(value)));
    }
    for (std::string& parameter : parameters_) {
        if (!isModelled(parameter))
            parameters.push_back(std::move(parameter));
    }
    parameters_ = std::move(parameters);
}

namespace {
// Looked at only when escaping: reading texts undoes escapes whatever it says.
thread_local bool plainTexts = false;
} // namespace

CICSProperty::PlainTexts::PlainTexts(bool plain) : previous_(plainTexts) { plainTexts = plain; }
CICSProperty::PlainTexts::~PlainTexts() { plainTexts = previous_; }
bool CICSProperty::WritesPlainTexts() { return plainTexts; }

std::string CICSProperty::ProcessEscapedChars(const std::string& text, bool encode) {
    if (encode && plainTexts)
        return text;
    // One pass each way that copies the runs between the characters that
    // change: a pass per escaped character copied every text six times.
    std::size_t at = encode ? FindEscapable(text) : text.find('\\');
    if (at == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    out.assign(text, 0, at);
    while (at != std::string::npos) {
        if (encode) {
            const char c = text[at];
            out += '\\';
            // Line feed, carriage return and tab are written as letters; comma, semicolon and
            // backslash stand for themselves after the added backslash.
            out += c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c;
            ++at;
        } else if (at + 1 >= text.size()) {
            // A backslash at the very end has no partner and is kept as it is.
            out += '\\';
            ++at;
        } else {
            switch (const char next = text[at + 1]) {
            case ',': case ';': case '\\': out += next; break;
            case 'N': case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: out += '\\'; out += next; break;
            }
            // Both characters of the escape are passed over, so two backslashes and an n read as
            // one backslash and an n, not as a backslash and a line feed.
            at += 2;
        }
        const std::size_t next = encode ? FindEscapable(text, at) : text.find('\\', at);
        out.append(text, at, (next == std::string::npos ? text.size() : next) - at);
        at = next;
    }
    return out;
}

// Escaping the unescaped text gives it back when it has no bare character
// that escaping changes and only the escapes escaping makes (\N reads as \n
// does, and an unknown escape keeps its backslash, which is then escaped).
bool CICSProperty::IsEscapedAsWritten(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case ',': case ';': case '\t': case '\r': case '\n': return false;
        case '\\':
            // The index moves on to the escaped character, so a comma after a backslash is not
            // taken for a bare one. A lone backslash at the end fails, since escaping would double
            // it.
            if (++i >= text.size() ||
                std::string_view("\\nr;t,").find(text[i]) == std::string_view::npos)
                return false;
            break;
        default: break;
        }
    }
    return true;
}

// Finds the first `character` with no backslash directly before it, or gives -1: in a\,b,c the
// comma at index 2 is passed over and the answer is 4.
int CICSProperty::GetValidComma(const std::string& text, char character) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == character && (i == 0 || text[i - 1] != '\\'))
            return static_cast<int>(i);
    }
    return -1;
}

// ---- components

int CICSComponent::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    // Comes first so that every return below undoes the count. LoadChildItem calls back into this
    // method for a nested BEGIN, and the bound keeps a deeply nested file from exhausting the
    // stack.
    NestingLevel level;
    if (nestingDepth > kMaxNesting)
        return 0;
    if (pIterator < 0 || static_cast<std::size_t>(pIterator) >= pLines.size())
        return 0;
    const std::string name = ContentLineValueUpper(pLines[static_cast<std::size_t>(pIterator++)]);
    while (true) {
        // The lines ran out before this block's END, so a file cut short fails at every open
        // level.
        if (static_cast<std::size_t>(pIterator) >= pLines.size())
            return 0;
        const std::string& line = pLines[static_cast<std::size_t>(pIterator)];
        // Only an END with this block's own name closes it, and the test must precede
        // LoadChildItem, which would take the line for a property. With END:VTODO inside a VEVENT,
        // that line becomes a child and the search goes on, to fail at the last line if no
        // END:VEVENT comes.
        if (LineNameIs(line, "END") && LineValueIs(line, name)) {
            ++pIterator;
            break;
        }
        if (!LoadChildItem(pIterator, pLines, cItems))
            return 0;
    }
    // Set only on success. Children loaded before a failure remain in `cItems`, so a caller that
    // gets 0 should drop the component.
    name_ = name;
    return 1;
}

void CICSComponent::SaveToStrings(ICSLines& out) {
    out.push_back("BEGIN:" + name_);
    // Properties go out before nested components, each group in its stored order: UID, VALARM,
    // SUMMARY is saved as UID, SUMMARY, VALARM.
    for (const auto& child : cItems) {
        if (IsPropertyItem(*child))
            child->SaveToStrings(out);
    }
    for (const auto& child : cItems) {
        if (IsComponentItem(*child))
            child->SaveToStrings(out);
    }
    out.push_back("END:" + name_);
}

// `pIndex` counts from 0 among the properties of that name alone, whereas `position` receives the
// place among all children and is left untouched when nothing is found. The kind is checked before
// the cast, as a component could bear the same name.
CICSProperty* CICSComponent::FindProperty(const std::string& pName, int pIndex,
                                          std::size_t* position) const {
    int seen = 0;
    for (std::size_t i = 0; i < cItems.size(); ++i) {
        if (cItems[i]->GetName() != pName || !IsPropertyItem(*cItems[i]))
            continue;
        if (seen++ != pIndex)
            continue;
        if (position)
            *position = i;
        return static_cast<CICSProperty*>(cItems[i].get());
    }
    return nullptr;
}

// Adds to the property when it exists; its old parameters are not cleared. An index past the last
// one appends a new property, so index 5 with two present makes the third.
CICSProperty* CICSComponent::SetProperty(const std::string& pName, const std::string& parameters,
                                         const std::string& values, int pIndex) {
    CICSProperty* property = FindProperty(pName, pIndex);
    if (!property) {
        auto created = std::make_unique<CICSProperty>(pName);
        property = created.get();
        cItems.push_back(std::move(created));
    }
    if (!parameters.empty())
        property->AddParameters(parameters);
    if (!values.empty())
        property->AddValues(values);
    return property;
}

CICSProperty* CICSComponent::GetProperty(const std::string& pName, int pIndex) const {
    return FindProperty(pName, pIndex);
}

// Matches by address and destroys the item, so pointers to it are dead afterwards. Null gives 0,
// which lets the removals by name pass on a failed search unchecked.
int CICSComponent::RemoveItem(const CICSLineItem* item) {
    const auto it = std::find_if(cItems.begin(), cItems.end(),
                                 [&](const auto& child) { return child.get() == item; });
    if (item == nullptr || it == cItems.end())
        return 0;
    cItems.erase(it);
    return 1;
}

int CICSComponent::RemoveProperty(const CICSLineItem* pProperty) {
    if (pProperty && !IsPropertyItem(*pProperty))
        return 0;
    return RemoveItem(pProperty);
}

int CICSComponent::RemoveProperty(const std::string& pPropName, int pIndex) {
    return RemoveItem(FindProperty(pPropName, pIndex));
}

// The component owns the result and the pointer is for use only. It stays good while `cItems`
// grows, until the item is removed.
CICSComponent* CICSComponent::AddComponent(const std::string& pCompName) {
    std::unique_ptr<CICSComponent> created =
        CICSComponentPolicy::GetInstance().CreateNewComponent(pCompName);
    if (!created)
        return nullptr;
    CICSComponent* component = created.get();
    cItems.push_back(std::move(created));
    return component;
}

CICSComponent* CICSComponent::GetComponent(const std::string& pCompName, int pIndex) const {
    int seen = 0;
    for (const auto& child : cItems) {
        if (!IsComponentItem(*child) || child->GetName() != pCompName)
            continue;
        if (seen++ == pIndex)
            return static_cast<CICSComponent*>(child.get());
    }
    return nullptr;
}

int CICSComponent::RemoveComponent(const CICSLineItem* pComponent) {
    if (pComponent && !IsComponentItem(*pComponent))
        return 0;
    return RemoveItem(pComponent);
}

int CICSComponent::RemoveComponent(const std::string& pCompName, int pIndex) {
    return RemoveItem(GetComponent(pCompName, pIndex));
}

// Creates only the first property of a name. With one present, index 1 gives null even when
// `create` is set; with none present, any index creates one.
CICSProperty* CICSComponent::GetPropertyOrCreate(const std::string& name, bool create, int index) {
    if (CICSProperty* found = FindProperty(name, index))
        return found;
    if (!create || (index != 0 && FindProperty(name, 0)))
        return nullptr;
    return AppendProperty(name);
}

// Appends even when the name is already present, and never answers null.
CICSProperty* CICSComponent::AppendProperty(const std::string& name) {
    std::unique_ptr<CICSProperty> created = CICSPropertyPolicy::GetInstance().CreateNewProperty(name);
    // A name no class models gets a plain property of that name.
    if (!created || created->GetName() != name)
        created = std::make_unique<CICSProperty>(name);
    CICSProperty* property = created.get();
    cItems.push_back(std::move(created));
    return property;
}
