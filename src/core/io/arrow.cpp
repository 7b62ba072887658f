#include "core/io/arrow.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/numeric/memory.h"

namespace trajex {

namespace {

using Reason = ArrowRefused::Reason;
static_assert(sizeof(Vec2) == 2 * sizeof(double), "interleaved pairs are read as Vec2s");

// No level may claim more elements than this (offset + length + 1 included):
// at 16 bytes an element, no buffer of this machine could hold more, and
// every index the decoder computes from such claims, in elements or bytes,
// stays far from overflowing.
constexpr int64_t max_elements = INT64_MAX / 32;

void copy_text(char* out, size_t size, const char* text) {
    if (!text) text = "";
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    if (n < std::strlen(text) && size > 4) std::memcpy(out + size - 4, "...", 4);
}

bool is(const char* format, const char* want) { return format && std::strcmp(format, want) == 0; }

void require(bool ok, Reason reason, const char* format = "") {
    if (!ok) throw ArrowRefused(reason, format);
}

// Element i of a buffer that its producer need not have aligned (a buffer
// read from a file may start anywhere). i is below max_elements.
template <class T>
T load(const std::byte* base, int64_t i) {
    T v;
    std::memcpy(&v, base + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

// The value of key `want` in a schema's metadata, or nullptr; `length` gets
// its size. The metadata is an int32 pair count, then per pair an int32
// length and the bytes of the key, and the same for the value.
const char* metadata_value(const ArrowSchema& s, const char* want, int32_t& length) {
    if (!s.metadata) return nullptr;
    const char* p = s.metadata;
    const auto next_int = [&p, &s] {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        require(v >= 0, Reason::Malformed, s.format);
        return v;
    };
    const int32_t pairs = next_int();
    const size_t want_size = std::strlen(want);
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t key_size = next_int();
        const char* key = p;
        p += key_size;
        const int32_t value_size = next_int();
        if (static_cast<size_t>(key_size) == want_size && std::memcmp(key, want, want_size) == 0) {
            length = value_size;
            return p;
        }
        p += value_size;
    }
    return nullptr;
}

// A GeoArrow extension other than linestrings is refused, whatever its
// storage: its layout may well pass for one (a multipoint is a list of
// points too).
void check_extension(const ArrowSchema& s) {
    int32_t size = 0;
    const char* name = metadata_value(s, "ARROW:extension:name", size);
    if (!name) return;
    static constexpr char prefix[] = "geoarrow.";
    const std::string_view value(name, static_cast<size_t>(size));
    if (!value.starts_with(prefix) || value == geoarrow_linestring) return;
    const std::string geometry(value.substr(sizeof prefix - 1).substr(0, 80));
    throw ArrowRefused(Reason::GeometryType, s.format, 0, 0, 0, geometry.c_str());
}

void check_children(const ArrowSchema& s, int64_t children) {
    require(s.n_children == children && (children == 0 || s.children != nullptr), Reason::Malformed, s.format);
    for (int64_t c = 0; c < children; ++c) require(s.children[c] != nullptr, Reason::Malformed, s.format);
}

void check_doubles_schema(const ArrowSchema& s) {
    require(is(s.format, "g"), Reason::CoordinatesLayout, s.format);
    check_children(s, 0);
}

// The struct's fields as "'a', 'b'", for the refusal.
std::string field_list(const ArrowSchema& s) {
    std::string out;
    for (int64_t c = 0; c < s.n_children && c < 4; ++c) {  // checked non-null up to 5
        if (c) out += ", ";
        const char* name = s.children[c]->name;
        if (!name) {
            out += "unnamed";
            continue;
        }
        out += '\'';
        out.append(name, strnlen(name, 16));  // at most 16 characters of a name
        out += '\'';
    }
    if (s.n_children > 4) out += ", ...";
    return out;
}

// Shape checks of an array level, its schema's already made. Its elements
// [offset, offset + length + 1) index buffers without overflow.
void check_level(const ArrowSchema& s, const ArrowArray& a, int64_t buffers, int64_t children) {
    require(a.length >= 0 && a.offset >= 0 && a.offset <= max_elements && a.length < max_elements - a.offset &&
                a.n_buffers == buffers && a.buffers != nullptr && a.n_children == children &&
                (children == 0 || a.children != nullptr),
            Reason::Malformed, s.format);
    for (int64_t c = 0; c < children; ++c) require(a.children[c] != nullptr, Reason::Malformed, s.format);
}

// The first null among elements [0, length) of an array, or -1.
int64_t first_null(const ArrowArray& a) {
    if (a.null_count == 0 || a.length == 0) return -1;
    const auto* bits = static_cast<const uint8_t*>(a.buffers[0]);
    if (!bits) return a.null_count > 0 ? 0 : -1;  // nulls declared but no bitmap to say where
    for (int64_t i = 0; i < a.length; ++i) {
        const int64_t at = a.offset + i;
        if (!((bits[at >> 3] >> (at & 7)) & 1)) return i;
    }
    return -1;
}

// A float64 child holding at least `needed` elements, none null; its values
// from its own offset on.
const std::byte* doubles(const ArrowSchema& s, const ArrowArray& a, int64_t needed) {
    check_level(s, a, 2, 0);
    if (a.length < needed) throw ArrowRefused(Reason::ChildTooShort, s.format, 0, a.length, needed);
    if (first_null(a) >= 0) throw ArrowRefused(Reason::NullCoordinate, s.format);
    if (needed == 0) return nullptr;  // nothing is read, and the buffer may be absent
    require(a.buffers[1] != nullptr, Reason::Malformed, s.format);
    return static_cast<const std::byte*>(a.buffers[1]) + a.offset * static_cast<int64_t>(sizeof(double));
}

// Point j (logical, of the coordinates array) as [x, y].
struct Points {
    const std::byte* xy = nullptr;  // interleaved
    const std::byte* x = nullptr;   // separated
    const std::byte* y = nullptr;
    int64_t first = 0;  // the coordinates array's own offset
    int64_t length = 0;

    Vec2 at(int64_t j) const {
        const int64_t p = first + j;
        if (xy) return {load<double>(xy, 2 * p), load<double>(xy, 2 * p + 1)};
        return {load<double>(x, p), load<double>(y, p)};
    }
};

Points points_of(const ArrowLayout& layout, const ArrowSchema& s, const ArrowArray& a) {
    Points p;
    check_level(s, a, 1, layout.separated ? 2 : 1);
    if (first_null(a) >= 0) throw ArrowRefused(Reason::NullCoordinate, s.format);
    const int64_t end = a.offset + a.length;  // below max_elements, so is twice it
    if (layout.separated) {
        p.x = doubles(*s.children[layout.x], *a.children[layout.x], end);
        p.y = doubles(*s.children[layout.y], *a.children[layout.y], end);
    } else {
        p.xy = doubles(*s.children[0], *a.children[0], 2 * end);
    }
    p.first = a.offset;
    p.length = a.length;
    return p;
}

template <class Offset>
PathArray gather(const ArrowArray& list, const Points& points) {
    const int64_t k = list.length;
    PathArray out;
    if (k == 0) return out;
    require(list.buffers[1] != nullptr, Reason::Malformed);
    const auto* base = static_cast<const std::byte*>(list.buffers[1]);
    const auto o = [&](int64_t i) { return static_cast<int64_t>(load<Offset>(base, list.offset + i)); };
    // Every offset is checked before any point is read, each against the
    // points and the one before it; then none can reach outside the points.
    int64_t before = 0;
    for (int64_t i = 0; i <= k; ++i) {
        const int64_t v = o(i);
        if (v < 0) throw ArrowRefused(Reason::OffsetNegative, "", i, v);
        if (i > 0 && v < before) throw ArrowRefused(Reason::OffsetDecreasing, "", i, v);
        if (v > points.length) throw ArrowRefused(Reason::OffsetBeyondPoints, "", i, v, points.length);
        before = v;
    }
    const int64_t start = o(0), end = o(k);
    out.offsets.resize(static_cast<size_t>(k) + 1);
    for (int64_t i = 0; i <= k; ++i) out.offsets[static_cast<size_t>(i)] = o(i) - start;
    reserve_large(out.points, static_cast<size_t>(end - start));
    if (points.xy) {
        // Interleaved pairs are Vec2s already: one copy of the bytes. Taken
        // as Vec2s where the buffer is aligned for them, which spares
        // zeroing the new points before the copy (half the time).
        const size_t n = static_cast<size_t>(end - start);
        const std::byte* from = points.xy + (points.first + start) * static_cast<int64_t>(sizeof(Vec2));
        if (reinterpret_cast<uintptr_t>(from) % alignof(Vec2) == 0) {
            const auto* first = reinterpret_cast<const Vec2*>(from);
            out.points.assign(first, first + n);
        } else {
            out.points.resize(n);
            if (n > 0) std::memcpy(out.points.data(), from, n * sizeof(Vec2));
        }
    } else {
        for (int64_t j = start; j < end; ++j) out.points.push_back(points.at(j));
    }
    return out;
}

// Points as a struct of x and y columns.
void separated_layout(const ArrowSchema& points, ArrowLayout& layout) {
    const int64_t fields = points.n_children;
    require(fields >= 0 && (fields == 0 || points.children != nullptr), Reason::Malformed, points.format);
    for (int64_t c = 0; c < fields && c < 5; ++c)
        require(points.children[c] != nullptr, Reason::Malformed, points.format);
    // Fields by name: a struct read by position would swap x and y
    // without a word when its producer orders them (y, x).
    int x = -1, y = -1;
    for (int64_t c = 0; c < fields && c < 2; ++c) {
        if (is(points.children[c]->name, "x") && x < 0) x = static_cast<int>(c);
        if (is(points.children[c]->name, "y") && y < 0) y = static_cast<int>(c);
    }
    if (points.n_children != 2 || x < 0 || y < 0)
        throw ArrowRefused(Reason::FieldNames, points.format, 0, 0, 0, field_list(points).c_str());
    check_doubles_schema(*points.children[0]);
    check_doubles_schema(*points.children[1]);
    layout.separated = true;
    layout.x = x;
    layout.y = y;
}

}  // namespace

ArrowRefused::ArrowRefused(Reason reason, const char* format, int64_t index, int64_t value, int64_t limit,
                           const char* text) noexcept
    : reason(reason), index(index), value(value), limit(limit) {
    copy_text(this->format, sizeof this->format, format);
    copy_text(this->text, sizeof this->text, text);
}

ArrowLayout arrow_layout(const ArrowSchema& schema) {
    ArrowLayout layout;
    check_extension(schema);
    layout.large = is(schema.format, "+L");
    if (!layout.large && !is(schema.format, "+l")) throw ArrowRefused(Reason::NotALinestring, schema.format);
    check_children(schema, 1);
    const ArrowSchema& points = *schema.children[0];
    if (is(points.format, "+w:2")) {
        check_children(points, 1);
        check_doubles_schema(*points.children[0]);
    } else if (is(points.format, "+s")) {
        separated_layout(points, layout);
    } else {
        throw ArrowRefused(Reason::CoordinatesLayout, points.format);
    }
    return layout;
}

PathArray path_array_from_arrow(const ArrowSchema& schema, const ArrowArray& array) {
    const ArrowLayout layout = arrow_layout(schema);
    check_level(schema, array, 2, 1);
    if (const int64_t i = first_null(array); i >= 0) throw ArrowRefused(Reason::NullPath, schema.format, i);
    const Points points = points_of(layout, *schema.children[0], *array.children[0]);
    return layout.large ? gather<int64_t>(array, points) : gather<int32_t>(array, points);
}

// ---------------------------------------------------------------- export

namespace {

// Everything one exported schema or array owns. Every struct of the export,
// the root and each child, holds it, and it goes with the last of them to be
// released: a consumer may move a child out and release the parent, as the
// interface allows, and the child stays whole.
struct SchemaOwner {
    std::atomic<int> holders{3};
    std::string format, name, metadata;
    ArrowSchema child_schema{};
    ArrowSchema grandchild_schema{};
    ArrowSchema* children[1] = {nullptr};
    ArrowSchema* grandchildren[1] = {nullptr};

    void last_released() { delete this; }
};

struct ArrayOwner {
    std::atomic<int> holders{3};
    std::vector<int32_t> offsets32;  // the array's offsets narrowed, when they fit
    ArrowKeeper keeper;
    const void* list_buffers[2] = {nullptr, nullptr};
    const void* fixed_buffers[1] = {nullptr};
    const void* value_buffers[2] = {nullptr, nullptr};
    ArrowArray fixed{};
    ArrowArray values{};
    ArrowArray* list_children[1] = {nullptr};
    ArrowArray* fixed_children[1] = {nullptr};

    void last_released() {
        const ArrowKeeper k = keeper;
        delete this;
        if (k.drop) k.drop(k.owner);
    }
};

// A struct's release: its children still in place first, then its hold on
// the owner.
template <class S, class Owner>
void release(S* s) {
    for (int64_t i = 0; i < s->n_children; ++i)
        if (S* child = s->children[i]; child->release) child->release(child);
    auto* owner = static_cast<Owner*>(s->private_data);
    s->release = nullptr;
    if (owner->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) owner->last_released();
}

constexpr auto release_schema = release<ArrowSchema, SchemaOwner>;
constexpr auto release_array = release<ArrowArray, ArrayOwner>;

void put_int32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void put_text(std::string& out, const std::string& text) {
    put_int32(out, static_cast<int32_t>(text.size()));
    out += text;
}

bool needs_large_offsets(const PathArray& array) { return array.points.size() > static_cast<size_t>(INT32_MAX); }

}  // namespace

void export_arrow_schema(const PathArray& array, ArrowSchema* out) {
    const bool large = needs_large_offsets(array);
    auto schema = std::make_unique<SchemaOwner>();
    schema->format = large ? "+L" : "+l";
    put_int32(schema->metadata, 2);
    put_text(schema->metadata, "ARROW:extension:name");
    put_text(schema->metadata, geoarrow_linestring);
    put_text(schema->metadata, "ARROW:extension:metadata");
    put_text(schema->metadata, "{}");
    schema->grandchild_schema = {"g", "xy", nullptr, 0, 0, nullptr, nullptr, release_schema, schema.get()};
    schema->grandchildren[0] = &schema->grandchild_schema;
    schema->child_schema = {"+w:2", "vertices", nullptr, 0, 1, schema->grandchildren, nullptr,
                            release_schema, schema.get()};
    schema->children[0] = &schema->child_schema;
    SchemaOwner* owned = schema.release();  // from here on, out->release frees it
    *out = {owned->format.c_str(), "", owned->metadata.data(), ARROW_FLAG_NULLABLE, 1,
            owned->children, nullptr, release_schema, owned};
}

void export_arrow_array(const PathArray& array, ArrowArray* out, ArrowKeeper keeper) {
    const bool large = needs_large_offsets(array);
    auto owner = std::make_unique<ArrayOwner>();
    const auto k = static_cast<int64_t>(array.size());
    const auto n = static_cast<int64_t>(array.points.size());
    if (!large) owner->offsets32.assign(array.offsets.begin(), array.offsets.end());
    owner->list_buffers[1] = large ? static_cast<const void*>(array.offsets.data())
                                   : static_cast<const void*>(owner->offsets32.data());
    owner->value_buffers[1] = array.points.data();
    owner->values = {2 * n, 0, 0, 2, 0, owner->value_buffers, nullptr, nullptr, release_array, owner.get()};
    owner->fixed_children[0] = &owner->values;
    owner->fixed = {n, 0, 0, 1, 1, owner->fixed_buffers, owner->fixed_children, nullptr, release_array,
                    owner.get()};
    owner->list_children[0] = &owner->fixed;
    owner->keeper = keeper;  // last: nothing above may throw once it is set

    ArrayOwner* owned = owner.release();  // from here on, out->release frees it
    *out = {k, 0, 0, 2, 1, owned->list_buffers, owned->list_children, nullptr, release_array, owned};
}

}  // namespace trajex
