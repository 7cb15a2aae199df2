/*
 * Turns the text of a dialog resource into a DialogTemplate, one statement per line.
 * LoadDialogTemplate reads the file and gives its content to ParseDialogTemplate, which splits it
 * into lines of words, checks that DIALOG comes first and is not repeated, and passes the lines to
 * ReadStatement. There a StatementReader walks the words and stores them straight into the fields
 * of the template. The first failure ends the parse, and its message travels back through the
 * shared error string.
 */
#include "platform/ui/core/dialog_template.h"

#include "platform/ui/core/resource_text.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window_types.h"
#include "platform/win32/last_error.h"

#include <limits>

namespace platform {

namespace {

// Reads the words of one statement as numbers, styles and texts, in order.
class StatementReader {
public:
    StatementReader(const ResourceLine& line, std::string& error) : line_(line), error_(error) {}

    bool Number(int& value) {
        const ResourceWord* word = Next(false);
        if (word == nullptr)
            return false;
        auto number = ParseResourceNumber(word->word);
        // A wider value would wrap: an id would name another dialog.
        if (!number || *number < std::numeric_limits<int>::min() ||
            *number > std::numeric_limits<int>::max())
            return Fail("not a number: " + word->word);
        value = static_cast<int>(*number);
        return true;
    }
    // The value already in `style` is the base of the expression, so NOT: can take a bit away:
    // from WS_CHILD | WS_VISIBLE, "NOT:WS_VISIBLE" leaves WS_CHILD. On failure `style` keeps its
    // old value.
    bool Style(DWORD& style) {
        const ResourceWord* word = Next(false);
        if (word == nullptr)
            return false;
        auto parsed = ParseStyleExpression(word->word, style);
        if (!parsed)
            return Fail("not a style: " + word->word);
        style = *parsed;
        return true;
    }
    bool Text(std::u16string& text) {
        const ResourceWord* word = Next(true);
        if (word == nullptr)
            return false;
        text = word->text;
        return true;
    }
    bool AtEnd() const { return next_ == line_.words.size(); }
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(line_.number) + ": " + what;
        return false;
    }

private:
    // Takes one word and checks that its quoting fits the wanted kind. On nullptr the error is
    // already set, so callers just return false.
    const ResourceWord* Next(bool quoted) {
        if (next_ >= line_.words.size()) {
            Fail("missing a value");
            return nullptr;
        }
        const ResourceWord& word = line_.words[next_++];
        if (word.quoted != quoted) {
            Fail(quoted ? "expected a quoted text" : "unexpected quoted text");
            return nullptr;
        }
        return &word;
    }

    const ResourceLine& line_;
    std::string& error_;
    // Starts behind word 0, the keyword, which ReadStatement looks at itself.
    std::size_t next_ = 1;
};

bool ReadControl(StatementReader& reader, DialogControl& control) {
    // Must be set before the style is read, which builds on it.
    control.style = WS_CHILD | WS_VISIBLE;
    if (!reader.Number(control.id) || !reader.Text(control.className) ||
        !reader.Text(control.text) || !reader.Number(control.x) || !reader.Number(control.y) ||
        !reader.Number(control.width) || !reader.Number(control.height) ||
        !reader.Style(control.style)) {
        return false;
    }
    // Puts the bit back if the expression removed it with NOT:, so a control stays a child window.
    control.style |= WS_CHILD;
    // The extended style is optional: a CONTROL has eight values, or nine with it.
    return reader.AtEnd() || reader.Style(control.exStyle);
}

// A repeated CAPTION or FONT replaces the earlier one, while a second STYLE builds on the first.
// The line must hold at least one word.
bool ReadStatement(const ResourceLine& line, DialogTemplate& dialog, std::string& error) {
    StatementReader reader(line, error);
    const std::string& keyword = line.words.front().word;
    bool good = false;
    if (keyword == "DIALOG") {
        good = reader.Number(dialog.id) && reader.Number(dialog.x) && reader.Number(dialog.y) &&
               reader.Number(dialog.width) && reader.Number(dialog.height);
    } else if (keyword == "STYLE") {
        good = reader.Style(dialog.style);
    } else if (keyword == "EXSTYLE") {
        good = reader.Style(dialog.exStyle);
    } else if (keyword == "CAPTION") {
        good = reader.Text(dialog.caption);
    } else if (keyword == "FONT") {
        good = reader.Number(dialog.fontPoints) && reader.Text(dialog.fontFace);
    } else if (keyword == "CONTROL") {
        DialogControl control;
        good = ReadControl(reader, control);
        // A half-read control is added too, but then the statement fails and the whole template is
        // dropped.
        dialog.controls.push_back(std::move(control));
    } else {
        return reader.Fail("unknown statement " + keyword);
    }
    // Asked only after success, so that an earlier and more exact message is not overwritten.
    if (good && !reader.AtEnd())
        return reader.Fail("too many values");
    return good;
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view content, std::string& error) {
    std::vector<ResourceLine> lines;
    if (!SplitResourceText(content, lines, error))
        return std::nullopt;
    if (lines.empty() || lines.front().words.front().word != "DIALOG") {
        error = "the template does not start with DIALOG";
        return std::nullopt;
    }
    DialogTemplate dialog;
    for (const ResourceLine& line : lines) {
        // Checked here because ReadStatement compares the word without asking whether it was
        // quoted.
        if (line.words.front().quoted) {
            error = "line " + std::to_string(line.number) + ": a statement starts with a keyword";
            return std::nullopt;
        }
        // The first line is told by its address, so the loop must go over references, not copies.
        if (&line != &lines.front() && line.words.front().word == "DIALOG") {
            error = "line " + std::to_string(line.number) + ": a second DIALOG";
            return std::nullopt;
        }
        if (!ReadStatement(line, dialog, error))
            return std::nullopt;
    }
    return dialog;
}

std::optional<DialogTemplate> LoadDialogTemplate(int id) {
    std::string content;
    if (!ReadResourceFile("dialogs", id, content))
        return std::nullopt;
    std::string error;
    auto dialog = ParseDialogTemplate(content, error);
    // The id inside the file must match the one asked for: a request for 5 that finds "DIALOG 6"
    // fails as invalid data.
    if (!dialog || dialog->id != id) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return dialog;
}

} // namespace platform
