/*
 * Scans property-list bytes before they reach libplist, returning an empty string when they are
 * acceptable and a reason otherwise. Bytes starting with the binary magic go to BinaryPlist. It
 * validates the trailer and offset table, bounds every object's extent, looks for NUL characters
 * in strings, and measures container nesting with an explicit stack. All other bytes are scanned
 * as XML with an XmlCursor, which skips comments, CDATA, processing instructions and declarations,
 * refuses NUL bytes and NUL references, and counts open elements and containers until the root
 * element closes.
 */
#include "PlistInputCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

const char kBinaryMagic[] = "bplist00";
// The fixed-size block at the end of a binary list, from which readTrailer takes the integer
// sizes, the object count and the offsets.
constexpr qsizetype kBinaryTrailerSize = 32;

// ---------------------------------------------------------------------------
// XML: a scan of the markup up to the end of the document's root element,
// which is where libplist stops reading. Padding and junk after it are
// never parsed, so they may hold anything.

enum class Skip { Found, NotFound, Nul };

struct XmlCursor {
    const char *p;
    const char *end;

    bool startsWith(const char *text) const
    {
        const size_t n = std::strlen(text);
        return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
    }
};

// Moves past `terminator`; a NUL on the way is reported.
Skip skipPast(XmlCursor &c, const char *terminator)
{
    // NUL is tested before the terminator at each position, so a NUL inside a comment, CDATA
    // section or processing instruction is still reported.
    const size_t n = std::strlen(terminator);
    for (; c.p < c.end; ++c.p) {
        if (*c.p == '\0')
            return Skip::Nul;
        if (size_t(c.end - c.p) >= n && std::memcmp(c.p, terminator, n) == 0) {
            c.p += n;
            return Skip::Found;
        }
    }
    return Skip::NotFound;
}

// Moves past the '>' that ends a tag or a declaration, over quoted text and
// (for a document type) its internal subset in brackets. *selfClosing tells
// whether the tag ended with "/>".
Skip skipTag(XmlCursor &c, bool *selfClosing = nullptr)
{
    // Inside quotes, brackets and '>' are ignored, so an attribute value holding '>' does not end
    // the tag. Brackets are counted so that a '>' inside a document type's internal subset does
    // not end it either.
    char quote = 0;
    int brackets = 0;
    char previous = 0;
    for (; c.p < c.end; previous = *c.p, ++c.p) {
        const char ch = *c.p;
        if (ch == '\0')
            return Skip::Nul;
        if (quote) {
            if (ch == quote)
                quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '[') {
            ++brackets;
        } else if (ch == ']') {
            --brackets;
        } else if (ch == '>' && brackets <= 0) {
            // previous is the character just before '>', so "<dict/>" is self-closing and "<dict
            // >" is not.
            if (selfClosing)
                *selfClosing = previous == '/';
            ++c.p;
            return Skip::Found;
        }
    }
    return Skip::NotFound;
}

// Reads the element's name; true when it is a dictionary or an array.
bool readContainerName(XmlCursor &c)
{
    const char *start = c.p;
    // The name ends at '>', '/', whitespace or a NUL; the cursor is left there for skipTag.
    while (c.p < c.end && *c.p != '>' && *c.p != '/' && *c.p != '\0' && !std::isspace(static_cast<unsigned char>(*c.p)))
        ++c.p;
    const auto is = [&](const char *name) {
        const size_t n = std::strlen(name);
        return size_t(c.p - start) == n && std::memcmp(start, name, n) == 0;
    };
    // Only exact, case-sensitive names count, so "<dictionary>" and "<DICT>" are no containers.
    return is("dict") || is("array");
}

// "&#0;", "&#x00;" and the like name the NUL character.
bool isNulReference(const XmlCursor &c)
{
    // Matches "&#", an optional "x", at least one zero and then no further digit of that base:
    // "&#00;" and "&#x0;" match, while "&#0065;" and "&#;" do not.
    const char *q = c.p + 1;
    if (q >= c.end || *q != '#')
        return false;
    ++q;
    const bool hex = q < c.end && (*q == 'x' || *q == 'X');
    if (hex)
        ++q;
    const char *digits = q;
    while (q < c.end && *q == '0')
        ++q;
    if (q == digits)
        return false;
    return q >= c.end || !(hex ? std::isxdigit(static_cast<unsigned char>(*q)) : std::isdigit(static_cast<unsigned char>(*q)));
}

// One start or end tag: keeps the count of open elements and containers.
Skip element(XmlCursor &c, int *elements, int *containers, bool *inDocument)
{
    // The cursor is at '<'; an end tag skips two characters and a start tag one, so that
    // readContainerName starts at the name.
    const bool closing = c.startsWith("</");
    c.p += closing ? 2 : 1;
    const bool container = readContainerName(c);
    bool selfClosing = false;
    const Skip skip = skipTag(c, &selfClosing);
    if (skip != Skip::Found)
        return skip;
    if (closing) {
        // An end tag with nothing open is ignored rather than driving the counts below zero.
        if (*elements > 0) {
            --*elements;
            *containers -= container ? 1 : 0;
        }
        return skip;
    }
    *inDocument = true;
    // Any complete start tag marks the document as begun. A self-closing root therefore leaves
    // elements at 0, and xmlProblem stops right after it.
    if (!selfClosing) {
        ++*elements;
        *containers += container ? 1 : 0;
    }
    return skip;
}

// ---------------------------------------------------------------------------
// Binary: the trailer, the offset table and every object's extent are
// checked against the file; strings are searched for NUL characters; the
// nesting of the containers reachable from the top object is measured
// without recursion.

quint64 bigEndian(const uchar *bytes, int size)
{
    // Reads size bytes, most significant first; callers pass at most 8, which is bounded by
    // readTrailer and by the count-size check in readObject.
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct BinaryObject {
    int type = 0;           // high nibble of the marker
    quint64 count = 0;      // elements, characters or bytes
    quint64 payload = 0;    // offset of the first byte after the marker and count
};

class BinaryPlist
{
public:
    // Keeps a pointer into bytes, which must outlive the object; binaryProblem uses the object
    // within one call.
    explicit BinaryPlist(const QByteArray &bytes)
        : fBytes(reinterpret_cast<const uchar *>(bytes.constData())), fSize(quint64(bytes.size()))
    {
    }

    QString check();

private:
    bool readTrailer();
    bool readObject(quint64 index, BinaryObject *object) const;
    bool stringHoldsNul(const BinaryObject &object) const;
    quint64 childCount(const BinaryObject &object) const;
    quint64 child(const BinaryObject &object, quint64 i) const;
    QString measureNesting();

    // Objects of these types hold references to other objects; childCount and child read those
    // references.
    static bool isContainer(int type) { return type >= 0xA && type <= 0xD; }

    const uchar *fBytes;
    quint64 fSize;
    // These fields are filled by readTrailer. check calls it before anything else, and every other
    // member relies on its values and bounds.
    int fOffsetSize = 0;
    int fRefSize = 0;
    quint64 fObjectCount = 0;
    quint64 fTop = 0;
    quint64 fTable = 0;
    std::vector<quint64> fOffsets;
};

QString damaged()
{
    return QStringLiteral("its binary structure is damaged");
}

bool BinaryPlist::readTrailer()
{
    // The smallest acceptable list is the 8-byte magic followed by the trailer.
    if (fSize < 8 + kBinaryTrailerSize)
        return false;
    const uchar *trailer = fBytes + fSize - kBinaryTrailerSize;
    fOffsetSize = trailer[6];
    fRefSize = trailer[7];
    fObjectCount = bigEndian(trailer + 8, 8);
    fTop = bigEndian(trailer + 16, 8);
    fTable = bigEndian(trailer + 24, 8);
    const quint64 objectsEnd = fSize - kBinaryTrailerSize;
    // The offset table must lie between the magic and the trailer and must hold fObjectCount
    // entries. Dividing the room by the entry size, rather than multiplying, keeps that test from
    // overflowing.
    if (fOffsetSize < 1 || fOffsetSize > 8 || fRefSize < 1 || fRefSize > 8 || fObjectCount == 0
        || fTop >= fObjectCount || fTable < 8 || fTable > objectsEnd
        || fObjectCount > (objectsEnd - fTable) / quint64(fOffsetSize))
        return false;
    fOffsets.resize(fObjectCount);
    for (quint64 i = 0; i < fObjectCount; ++i) {
        fOffsets[i] = bigEndian(fBytes + fTable + i * quint64(fOffsetSize), fOffsetSize);
        // Each object must start after the magic and before the offset table, so readObject can
        // always read its marker byte.
        if (fOffsets[i] < 8 || fOffsets[i] >= fTable)
            return false;
    }
    return true;
}

bool BinaryPlist::readObject(quint64 index, BinaryObject *object) const
{
    quint64 at = fOffsets[index];
    const uchar marker = fBytes[at++];
    object->type = marker >> 4;
    // For counted types, the low nibble is the count itself; 0xF means the count follows.
    object->count = marker & 0xF;
    const bool counted = object->type == 0x4 || object->type == 0x5 || object->type == 0x6 || object->type == 0x7
                         || isContainer(object->type);
    // The count integer must begin before the table and carry an integer marker, and its size
    // exponent of 0 to 3 gives 1, 2, 4 or 8 bytes.
    if (counted && object->count == 0xF) {
        // The count follows as an integer object: 0x1n, then 2^n bytes.
        if (at >= fTable || (fBytes[at] >> 4) != 0x1 || (fBytes[at] & 0xF) > 3)
            return false;
        const int size = 1 << (fBytes[at] & 0xF);
        ++at;
        // Subtracting from fTable, rather than adding to at, keeps the bound free of overflow.
        if (fTable - at < quint64(size))
            return false;
        object->count = bigEndian(fBytes + at, size);
        at += quint64(size);
    }
    object->payload = at;
    // Uncounted types get no extent check here.
    if (!counted)
        return true;
    // unit is the number of bytes per counted element: 2 for type 0x6, fRefSize per reference, and
    // twice that for 0xD, which lists two references per entry. Dividing avoids overflowing count
    // * unit: with fRefSize 2, 10 references need 20 bytes before the table.
    quint64 unit = 1;
    if (object->type == 0x6)
        unit = 2;
    else if (object->type == 0xD)
        unit = 2 * quint64(fRefSize);
    else if (isContainer(object->type))
        unit = quint64(fRefSize);
    return object->count <= (fTable - at) / unit;
}

bool BinaryPlist::stringHoldsNul(const BinaryObject &object) const
{
    // readObject has already bounded count against the table, so these reads stay inside the
    // bytes.
    const uchar *text = fBytes + object.payload;
    if (object.type == 0x5 || object.type == 0x7)
        return std::memchr(text, 0, object.count) != nullptr;
    if (object.type == 0x6) {
        // Only a two-byte unit whose bytes are both zero is a NUL; a single zero byte, as in any
        // character below 0x100, is not.
        for (quint64 i = 0; i < object.count; ++i)
            if (text[2 * i] == 0 && text[2 * i + 1] == 0)
                return true;
    }
    return false;
}

quint64 BinaryPlist::childCount(const BinaryObject &object) const
{
    // Type 0xD lists twice as many references as its count.
    return object.type == 0xD ? 2 * object.count : object.count;
}

quint64 BinaryPlist::child(const BinaryObject &object, quint64 i) const
{
    // The i-th reference after the payload start, fRefSize bytes wide.
    return bigEndian(fBytes + object.payload + i * quint64(fRefSize), fRefSize);
}

QString BinaryPlist::measureNesting()
{
    // kOpen marks containers on the current path, so meeting one again means a cycle; kDone
    // objects reuse their recorded depth instead of being walked again.
    enum : char { kUnseen, kOpen, kDone };
    std::vector<char> state(fObjectCount, kUnseen);
    std::vector<int> depth(fObjectCount, 0);
    struct Frame {
        quint64 index;
        BinaryObject object;
        quint64 next = 0;
        int deepestChild = 0;
    };
    std::vector<Frame> stack;
    BinaryObject top;
    // check has already read every object successfully, so this read cannot fail; a top object
    // that is no container has nothing to measure.
    readObject(fTop, &top);
    if (!isContainer(top.type))
        return QString();
    stack.push_back({fTop, top});
    state[fTop] = kOpen;
    while (!stack.empty()) {
        // frame is not used after push_back, which may move the stack's elements.
        Frame &frame = stack.back();
        // All children are seen, so this container's depth is one more than its deepest child
        // container's: an array holding a dictionary of strings gets 2.
        if (frame.next == childCount(frame.object)) {
            const int d = frame.deepestChild + 1;
            if (d > PlistInputCheck::kMaxNesting)
                return PlistInputCheck::nestingProblem();
            depth[frame.index] = d;
            state[frame.index] = kDone;
            stack.pop_back();
            // Hands the finished depth up to the parent frame.
            if (!stack.empty())
                stack.back().deepestChild = std::max(stack.back().deepestChild, d);
            continue;
        }
        const quint64 ref = child(frame.object, frame.next++);
        if (ref >= fObjectCount)
            return damaged();
        if (state[ref] == kOpen)
            return QStringLiteral("a container of it holds itself");
        // A shared container is measured once, so the walk stays linear even when many parents
        // refer to it.
        if (state[ref] == kDone) {
            frame.deepestChild = std::max(frame.deepestChild, depth[ref]);
            continue;
        }
        BinaryObject object;
        readObject(ref, &object);
        // Leaves add no depth.
        if (!isContainer(object.type)) {
            state[ref] = kDone;
            continue;
        }
        // Refuses before pushing, so the stack never exceeds kMaxNesting frames and depth is
        // reported before those frames finish.
        if (stack.size() >= size_t(PlistInputCheck::kMaxNesting))
            return PlistInputCheck::nestingProblem();
        state[ref] = kOpen;
        stack.push_back({ref, object});
    }
    return QString();
}

QString BinaryPlist::check()
{
    if (!readTrailer())
        return damaged();
    // Every object is bounded, reachable or not, before nesting is measured; measureNesting relies
    // on these reads having succeeded.
    for (quint64 i = 0; i < fObjectCount; ++i) {
        BinaryObject object;
        if (!readObject(i, &object))
            return damaged();
        if (stringHoldsNul(object))
            return PlistInputCheck::nulCharacterProblem();
    }
    return measureNesting();
}

} // namespace

QString PlistInputCheck::nulCharacterProblem()
{
    return QStringLiteral("it holds a NUL character");
}

QString PlistInputCheck::nestingProblem()
{
    return QStringLiteral("its containers nest deeper than %1 levels").arg(kMaxNesting);
}

QString PlistInputCheck::problem(const QByteArray &bytes)
{
    // Anything that does not start with the binary magic is treated as XML.
    if (bytes.startsWith(kBinaryMagic))
        return binaryProblem(bytes);
    return xmlProblem(bytes);
}

QString PlistInputCheck::binaryProblem(const QByteArray &bytes)
{
    return BinaryPlist(bytes).check();
}

QString PlistInputCheck::xmlProblem(const QByteArray &bytes)
{
    XmlCursor c{bytes.constData(), bytes.constData() + bytes.size()};
    int elements = 0;   // open elements
    int containers = 0; // open dictionaries and arrays
    // Until the first start tag, text and prolog markup are scanned without counting.
    bool inDocument = false;
    while (c.p < c.end) {
        if (*c.p == '\0')
            return nulCharacterProblem();
        // A character reference naming NUL would become one once parsed.
        if (*c.p == '&' && isNulReference(c))
            return nulCharacterProblem();
        if (*c.p != '<') {
            ++c.p;
            continue;
        }
        Skip skip = Skip::NotFound;
        // "<!--" and "<![CDATA[" are tested before the plain "<!", which both of them also begin
        // with.
        if (c.startsWith("<!--"))
            skip = skipPast(c, "-->");
        else if (c.startsWith("<![CDATA["))
            skip = skipPast(c, "]]>");
        else if (c.startsWith("<?"))
            skip = skipPast(c, "?>");
        else if (c.startsWith("<!"))
            skip = skipTag(c);
        else
            skip = element(c, &elements, &containers, &inDocument);
        // Markup left open would make the rest of the bytes unscanned.
        if (skip != Skip::Found)
            return skip == Skip::Nul ? nulCharacterProblem() : QStringLiteral("its markup is cut off");
        // Scanning stops where the root element ends, so the bytes after it are not scanned.
        // Inside it, kMaxNesting containers within the plist element plus a string leaf make
        // kMaxNesting + 2 open elements, the most allowed.
        if (inDocument && elements == 0)
            return QString(); // the root element has ended
        // The document's plist element and a leaf may wrap the containers.
        if (containers > kMaxNesting || elements > kMaxNesting + 2)
            return nestingProblem();
    }
    return QString();
}
