#pragma once

// The tree of an iCalendar file: components (a BEGIN to END block) and
// properties (one content line), parsed over a shared line list whose
// position each parser advances past the lines it consumes.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using ICSLines = std::vector<std::string>;

class CICSLineItem {
public:
    virtual ~CICSLineItem() = default;
    // 1 on success, 0 on failure; pIterator stands after the consumed lines.
    virtual int LoadIndirect(int& pIterator, const ICSLines& pLines) = 0;
    virtual void SaveToStrings(ICSLines& out) = 0;
    // Bit 0 set: a component; 2: a property.
    virtual int GetItemType() const = 0;
    virtual const std::string& GetName() const = 0;
};

using ICSItems = std::vector<std::unique_ptr<CICSLineItem>>;

inline bool IsComponentItem(const CICSLineItem& item) { return (item.GetItemType() & 1) != 0; }
inline bool IsPropertyItem(const CICSLineItem& item) { return item.GetItemType() == 2; }

// The upper-cased name of a content line: the text before its first ":" or
// ";" outside double quotes. Only a line named "BEGIN" opens a component,
// whatever its value holds.
std::string ContentLineName(const std::string& line);
// True when the line, upper-cased, is `upper`; nothing is copied.
bool LineIs(const std::string& line, std::string_view upper);
// True when ContentLineName(line) is `upper` (a name without quotes);
// nothing is copied.
bool LineNameIs(const std::string& line, std::string_view upper);
// True when ContentLineValueUpper(line) is `upper`; nothing is copied.
bool LineValueIs(const std::string& line, std::string_view upper);
// The upper-cased text after the first ":" (empty when there is none).
std::string ContentLineValueUpper(const std::string& line);

// Position of the first character escaping changes (a backslash, comma,
// semicolon, tab, CR or LF) from `from` on, npos without one.
std::size_t FindEscapable(std::string_view text, std::size_t from = 0);

// Text between the UTF-8 of the file and the wide strings of the accessors.
std::string Utf8Text(const std::u16string& text);
std::u16string WideText(const std::string& text);

// A parameter value as it must be written: in double quotes when it holds a
// character that would end the parameter.
std::string QuoteParameterValue(const std::string& value);

// Texts most properties leave empty, of which only those set are held, apart:
// empty texts in every property of a large calendar were an eighth of what
// it held. An empty text is one not set.
class CICSSparseTexts {
public:
    CICSSparseTexts() = default;
    CICSSparseTexts(const CICSSparseTexts& other) { *this = other; }
    CICSSparseTexts& operator=(const CICSSparseTexts& other) {
        if (this != &other)
            texts_ = other.texts_ ? std::make_unique<Texts>(*other.texts_) : nullptr;
        return *this;
    }
    CICSSparseTexts(CICSSparseTexts&&) = default;
    CICSSparseTexts& operator=(CICSSparseTexts&&) = default;

    const std::string& operator[](std::size_t index) const {
        static const std::string none;
        const Text* text = Find(index);
        return text ? text->second : none;
    }
    void Set(std::size_t index, std::string text) {
        if (Text* held = Find(index)) {
            held->second = std::move(text);
            return;
        }
        if (text.empty())
            return;
        if (!texts_)
            texts_ = std::make_unique<Texts>();
        texts_->emplace_back(index, std::move(text));
    }

private:
    using Text = std::pair<std::size_t, std::string>;
    using Texts = std::vector<Text>;
    Text* Find(std::size_t index) const {
        if (!texts_)
            return nullptr;
        for (Text& text : *texts_) {
            if (text.first == index)
                return &text;
        }
        return nullptr;
    }

    std::unique_ptr<Texts> texts_;
};

class CICSProperty : public CICSLineItem {
public:
    CICSProperty() = default;
    explicit CICSProperty(std::string name) : name_(std::move(name)) {}

    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;
    int GetItemType() const override { return 2; }
    const std::string& GetName() const override { return name_; }
    virtual std::u16string GetValue() const;

    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetValueText() const { return value_; }
    void SetValueText(const std::string& value) { value_ = value; }
    void AddValue(const std::string& value);
    void AddValues(const std::string& text) { value_ = text; }

    // The value is quoted when it needs to be.
    void AddParameter(const std::string& name, const std::string& value);
    void AddParameters(std::string_view text);
    void SetParameters(std::string_view text);
    void SetParameter(const std::string& name, const std::string& value);
    int RemoveParameter(const std::string& name);
    // The value of the first parameter that begins with the name, unquoted.
    std::string GetParam(const std::string& name) const;
    bool ParamExists(const std::string& name) const;
    std::string GetParametersText() const;
    const std::vector<std::string>& GetParameterList() const { return parameters_; }

    static std::string ProcessEscapedChars(const std::string& text, bool encode);
    // True when ProcessEscapedChars(ProcessEscapedChars(text, false), true)
    // is `text`, found without making either.
    static bool IsEscapedAsWritten(std::string_view text);
    // While one lives on this thread, properties read keep the lines their
    // line was folded over (by index of the read line), to be written back
    // so while they stay unchanged.
    class FoldedLines {
    public:
        explicit FoldedLines(const std::unordered_map<std::size_t, std::string>* lines);
        ~FoldedLines();
        FoldedLines(const FoldedLines&) = delete;
        FoldedLines& operator=(const FoldedLines&) = delete;

    private:
        const std::unordered_map<std::size_t, std::string>* previous_;
    };
    // While one lives on this thread, texts are written without escapes, as
    // vCalendar 1.0 writes them.
    class PlainTexts {
    public:
        explicit PlainTexts(bool plain);
        ~PlainTexts();
        PlainTexts(const PlainTexts&) = delete;
        PlainTexts& operator=(const PlainTexts&) = delete;

    private:
        bool previous_;
    };
    // True while a vCalendar 1.0 file is written.
    static bool WritesPlainTexts();
    static int GetValidComma(const std::string& text, char character);

protected:
    // The parameters become `modelled` (name, value; empty values left out),
    // followed by the loaded ones this class does not model, so that what a
    // typed property does not understand survives a load and save.
    void ReplaceModelledParameters(
        std::initializer_list<std::pair<std::string_view, std::string_view>> modelled,
        std::initializer_list<std::string_view> modelledNames);

    std::string name_;
    std::vector<std::string> parameters_;
    std::string value_;
    // A line with no colon, which reads as its own name and value: written
    // back once, as it came, while the value is unchanged. Held apart, as
    // few lines are bare.
    std::shared_ptr<const std::string> bareLine_;
    // A folded line as it was read, and what it read as (none for the many
    // lines that were not folded).
    struct AsRead {
        std::string lines;
        std::string name;
        std::vector<std::string> parameters;
        std::string value;
    };
    std::shared_ptr<const AsRead> asRead_;
};

class CICSComponent : public CICSLineItem {
public:
    CICSComponent() = default;
    explicit CICSComponent(std::string name) : name_(std::move(name)) {}

    void ClearObjectStructure() { cItems.clear(); }
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;
    int GetItemType() const override { return 1; }
    const std::string& GetName() const override { return name_; }

    virtual CICSProperty* SetProperty(const std::string& pName, const std::string& parameters,
                                      const std::string& values, int pIndex);
    virtual CICSProperty* GetProperty(const std::string& pName, int pIndex) const;
    CICSProperty* FindProperty(const std::string& pName, int pIndex,
                               std::size_t* position = nullptr) const;
    virtual int RemoveProperty(const CICSLineItem* pProperty);
    virtual int RemoveProperty(const std::string& pPropName, int pIndex);
    virtual CICSComponent* AddComponent(const std::string& pCompName);
    virtual CICSComponent* GetComponent(const std::string& pCompName, int pIndex) const;
    virtual int RemoveComponent(const CICSLineItem* pComponent);
    virtual int RemoveComponent(const std::string& pCompName, int pIndex);

    const ICSItems& Items() const { return cItems; }

    // Deeper blocks are refused: a file is a tree a few levels deep, and an
    // unbounded descent lets a hostile file exhaust the stack.
    static constexpr int kMaxNesting = 32;

protected:
    // The property of that name; created when none of that name exists.
    CICSProperty* GetPropertyOrCreate(const std::string& name, bool create, int index);
    // A new property of that name after the others, whatever exists.
    CICSProperty* AppendProperty(const std::string& name);
    int RemoveItem(const CICSLineItem* item);

    std::string name_;
    ICSItems cItems;
};

// Parses the item that starts at pIterator (component or property, by the
// line's name) and appends it to `items`; 0 when it cannot be made or read.
int LoadChildItem(int& pIterator, const ICSLines& pLines, ICSItems& items);
