#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class PassStore;

// The memo's text as lines: the few lines a run or a report writes on their own are kept as text,
// and the three lines of each pass (sent, received or failure, empty) are made from the store of
// passes when they are asked for. The text is the lines joined by '\n'; offsets count its characters.
class MemoLines {
public:
    void setStore(const PassStore* store) { store_ = store; }

    std::int64_t lineCount() const { return lineCount_; }
    // The lines kept as text, the others being made from the store.
    std::int64_t keptLineCount() const { return std::int64_t(kept_.size()); }
    QString line(std::int64_t index) const;
    std::int64_t characterCount() const { return lineCount_ == 0 ? 0 : characters_ - 1; }
    // The offset of a line's first character; lineCount() gives the offset just past the text's end.
    std::int64_t lineStart(std::int64_t line) const;
    // The line that holds the character at offset, the line's end counting as its own.
    std::int64_t lineAt(std::int64_t offset) const;

    void appendLine(const QString& line);
    // The pass just stored at index: when the memo's last lines are its lines, they are made from the
    // store from now on instead of being kept.
    void takePassLines(std::int64_t index);
    void clear();

private:
    static constexpr int LinesPerPass = 3;
    // A pass's lines vary in length, so each segment notes where every so many of its passes begin.
    static constexpr std::int64_t PassesPerMark = 256;

    struct Segment {
        std::int64_t firstLine = 0;
        std::int64_t firstCharacter = 0;
        std::int64_t first = 0; // the first kept line, or the first pass's store index
        std::int64_t count = 0; // lines kept, or passes
        std::int64_t characters = 0;
        bool passes = false;
        std::vector<std::int64_t> marks; // passes: where passes 0, 256, 512... begin, from firstCharacter
    };

    QString passLine(std::int64_t index, int line) const;
    std::int64_t passCharacters(std::int64_t index) const;
    std::int64_t passStart(const Segment& segment, std::int64_t pass) const;
    const Segment& segmentOfLine(std::int64_t line) const;
    const Segment& segmentOfCharacter(std::int64_t offset) const;
    bool endsWith(const QString (&lines)[LinesPerPass]) const;

    const PassStore* store_ = nullptr;
    std::vector<QString> kept_;
    std::vector<std::int64_t> keptStarts_; // where each kept line begins, counting kept lines only
    std::vector<Segment> segments_;
    std::int64_t lineCount_ = 0;
    std::int64_t characters_ = 0; // each line with its '\n'
};
