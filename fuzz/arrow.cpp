// The GeoArrow linestring decoder over layouts that lie: the input becomes a
// list ("+l" or "+L") of points, interleaved ("+w:2" of "g") or separated
// ("+s" of two "g" named x and y), with fuzzed lengths, offsets, null
// bitmaps, buffer and child counts and offset values. Every buffer is
// allocated at exactly the size its level's length and offset claim, so that
// a read past a claim is an AddressSanitizer report. The decoder must refuse
// with ArrowRefused or give a store whose offsets hold and whose points are
// the buffers'; a layout made sound must be accepted; the export of what it
// gave reads back the same.
//
// Input: a layout byte (bit 0: 64-bit offsets, bit 1: separated), then per
// level a length, an offset, a null byte and a fault byte (see Level), then
// the offset values and the coordinates; then (zero when the input has run
// out, which changes nothing) a slice offset near the limits for one level,
// an extreme offset value, the struct's field names and the root's metadata
// (see Twists).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "checks.h"
#include "core/io/arrow.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

struct Arena {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // Exactly n bytes (a distinct block even for 0), so any byte beyond is
    // poisoned.
    uint8_t* take(size_t n) {
        blocks.emplace_back(new uint8_t[n]);
        return blocks.back().get();
    }
    template <class T>
    T* take_of(size_t count) {
        return reinterpret_cast<T*>(take(count * sizeof(T)));
    }
};

const char* const wrong_formats[] = {"+l", "+L", "+w:2", "+w:3", "+s", "g", "f", "+w:", "", nullptr};

// One array level and its schema. The fault byte breaks at most one thing.
struct Level {
    ArrowSchema schema{};
    ArrowArray array{};
    bool sound = true;
    int64_t length = 0, offset = 0;

    // Reads length, offset, nulls and fault; lays out the pointer arrays. The
    // data buffer (the last one) holds offset + length + `extra` elements of
    // `element` bytes; the caller fills it through data().
    void make(Input& in, Arena& arena, const char* format, int64_t buffers, int64_t children, int64_t len,
              int64_t off, size_t element, size_t extra = 0, bool extreme_offset = false) {
        length = len;
        offset = extreme_offset ? (int64_t{1} << 62) + in.byte() : off;
        if (extreme_offset) sound = false;
        const uint8_t nulls = in.byte();
        const uint8_t fault = in.byte();
        int64_t n_buffers = buffers, n_children = children, schema_children = children;
        bool no_buffers = false, no_data = false;
        if (fault >= 224) {
            sound = false;
            switch (fault % 8) {
                case 0: n_buffers += (fault & 8) ? 1 : -1; break;
                case 1: n_children += 1; break;
                case 2: schema_children += 1; break;
                case 3: no_buffers = true; break;
                case 4: no_data = true; break;
                case 5: length = -1 - (fault & 16); break;
                case 6: offset = -1 - (fault & 16); break;
                case 7: format = wrong_formats[in.byte() % (sizeof wrong_formats / sizeof *wrong_formats)]; break;
            }
        }
        // The offsets' width is what the format claims, fault included.
        if (extra == 1) element = format && std::strcmp(format, "+L") == 0 ? 8 : 4;
        schema.format = format;
        schema.name = "";
        schema.n_children = schema_children;
        schema.children = arena.take_of<ArrowSchema*>(static_cast<size_t>(std::max<int64_t>(schema_children, 0)));
        for (int64_t c = 0; c < schema_children; ++c) schema.children[c] = nullptr;

        array.length = length;
        array.offset = offset;
        array.n_buffers = n_buffers;
        array.n_children = n_children;
        array.children = arena.take_of<ArrowArray*>(static_cast<size_t>(std::max<int64_t>(n_children, 0)));
        for (int64_t c = 0; c < n_children; ++c) array.children[c] = nullptr;
        const void** slots = arena.take_of<const void*>(static_cast<size_t>(std::max<int64_t>(n_buffers, 0)));
        for (int64_t b = 0; b < n_buffers; ++b) slots[b] = nullptr;
        array.buffers = no_buffers ? nullptr : slots;

        // Only non-negative claims can be laid out.
        const bool claimable = length >= 0 && offset >= 0 && !extreme_offset;
        const size_t span = claimable ? static_cast<size_t>(offset + length) : 0;

        // Nulls: mostly none (with or without an all-set bitmap), else a
        // count (or -1, unknown) over fuzzed bits, or no bitmap at all.
        array.null_count = 0;
        if (nulls < 200 || !claimable) {
            if (claimable && (nulls & 1) && n_buffers > 0) {
                uint8_t* bits = arena.take((span + 7) / 8);
                std::memset(bits, 0xff, (span + 7) / 8);
                slots[0] = bits;
            }
        } else {
            array.null_count = nulls % 3 == 0 ? -1 : 1 + nulls % 4;
            bool all_set = true;
            if (nulls % 5 != 0 && n_buffers > 0) {
                uint8_t* bits = arena.take((span + 7) / 8);
                for (size_t b = 0; b < (span + 7) / 8; ++b) bits[b] = in.byte() < 128 ? 0xff : in.byte();
                for (size_t i = static_cast<size_t>(offset); i < span; ++i)
                    if (!(bits[i >> 3] >> (i & 7) & 1)) all_set = false;
                slots[0] = bits;
            } else if (array.null_count > 0) {
                all_set = length == 0;  // nulls claimed, none locatable
            }
            if (!all_set) sound = false;
        }
        if (element && claimable && n_buffers == buffers && !no_data)
            slots[buffers - 1] = arena.take(element * (span + extra));
        if (element && no_data) slots[buffers - 1] = nullptr;
        data_ = claimable && n_buffers == buffers ? const_cast<void*>(slots[buffers - 1]) : nullptr;
    }

    // The data buffer (null when the fault left none).
    void* data() const { return data_; }

    void link(size_t c, Level& child) {
        if (static_cast<int64_t>(c) < schema.n_children) schema.children[c] = &child.schema;
        if (static_cast<int64_t>(c) < array.n_children) array.children[c] = &child.array;
        sound = sound && child.sound;
    }

private:
    void* data_ = nullptr;
};

size_t small(Input& in, size_t max) { return in.byte() % (max + 1); }

// Lengths of children: what the parent needs plus a little, or (a lie) less.
int64_t child_length(Input& in, int64_t needed, bool& sound) {
    const uint8_t b = in.byte();
    if (b < 240) return needed + b % 3;
    sound = false;
    return std::max<int64_t>(needed - 1 - b % 4, 0);
}

void fill_doubles(Input& in, const Level& level) {
    if (!level.data()) return;
    auto* d = static_cast<double*>(level.data());
    for (int64_t i = 0; i < level.offset + level.length; ++i) d[i] = in.number();
}

template <class Offset>
void fill_offsets(Input& in, Level& list, int64_t points) {
    if (!list.data()) return;
    auto* o = static_cast<Offset*>(list.data());
    const int64_t count = list.offset + list.length + 1;
    int64_t prev = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t b = in.byte();
        int64_t v;
        if (b < 248) {
            v = std::min(std::clamp<int64_t>(prev, 0, std::max<int64_t>(points, 0)) + b % 3, points);
        } else {
            v = static_cast<int16_t>(in.u16());  // a lie: anywhere, negative too
            if (b == 255) v = static_cast<Offset>(in.u64());
        }
        o[i] = static_cast<Offset>(v);
        prev = v;
    }
    // Only the entries the list covers are read; those decide soundness.
    for (int64_t i = list.offset; i < count; ++i) {
        const auto v = static_cast<int64_t>(o[i]);
        if (v < 0 || v > points || (i > list.offset && v < static_cast<int64_t>(o[i - 1]))) list.sound = false;
    }
}

// The points the layout says path i holds, read from the buffers directly;
// a separated layout's x is the child named x (`swapped`: the second).
Vec2 point_at(bool separated, bool swapped, const Level& coords, const Level& c0, const Level& c1, int64_t j) {
    const int64_t p = coords.offset + j;
    const auto* a = static_cast<const double*>(c0.data());
    if (!separated) return {a[c0.offset + 2 * p], a[c0.offset + 2 * p + 1]};
    const auto* b = static_cast<const double*>(c1.data());
    const double first = a[c0.offset + p], second = b[c1.offset + p];
    return swapped ? Vec2{second, first} : Vec2{first, second};
}

// Whether the list entries the list covers hold: non-negative, never
// decreasing, none past the points.
template <class Offset>
bool offsets_sound(const Level& list, int64_t points) {
    const auto* o = static_cast<const Offset*>(list.data());
    if (!o) return true;  // a fault left none, and the level is unsound already
    for (int64_t i = list.offset; i < list.offset + list.length + 1; ++i) {
        const auto v = static_cast<int64_t>(o[i]);
        if (v < 0 || v > points || (i > list.offset && v < static_cast<int64_t>(o[i - 1]))) return false;
    }
    return true;
}

// What the input's tail changes once the levels are built. Each twist reads
// its bytes last, so the stored inputs (which end before them) keep their
// meaning; a zero byte twists nothing.
struct Twists {
    bool sound = true;
    bool swapped = false;  // the struct's fields are (y, x)

    // A slice offset near the limits of 64-bit arithmetic on one level: no
    // buffer can hold so many elements, so the level is refused before any
    // read, whatever its length.
    void slice_offset(Input& in, Level* const* levels, size_t count) {
        static constexpr int64_t extremes[] = {
            INT64_MAX, INT64_MAX - 1, INT64_MAX / 2, INT64_MAX / 8, INT64_MAX / 16, INT64_MAX / 32,
            INT64_MAX / 32 + 1, int64_t{1} << 62, int64_t{1} << 61, int64_t{1} << 60, int64_t{1} << 59,
            (int64_t{1} << 58) + 3,
        };
        const uint8_t b = in.byte();
        if (b < 200) return;
        Level& level = *levels[b % count];
        level.array.offset = extremes[in.byte() % std::size(extremes)];
        sound = false;
    }

    // One list offset (of those the list covers) set to an extreme value of
    // its width; the entries decide soundness as any others.
    template <class Offset>
    void offset_value(Input& in, Level& list, int64_t points) {
        const uint8_t b = in.byte();
        if (b < 200 || !list.data() || list.length < 0) return;
        static constexpr int64_t extremes[] = {
            INT64_MIN, INT64_MIN + 1, INT32_MIN, -1, INT32_MAX, int64_t{INT32_MAX} + 1, INT64_MAX,
            INT64_MAX - 1, int64_t{1} << 62,
        };
        auto* o = static_cast<Offset*>(list.data());
        const int64_t at = list.offset + static_cast<int64_t>(in.byte()) % (list.length + 1);
        const uint8_t pick = in.byte();
        o[at] = pick & 1 ? static_cast<Offset>(points + 1 + pick % 3)
                         : static_cast<Offset>(extremes[(pick >> 1) % std::size(extremes)]);
        if (!offsets_sound<Offset>(list, points)) sound = false;
    }

    // The struct's field names: x and y in either order are sound, anything
    // else (another name, none, a third field) is refused.
    void field_names(Input& in, Arena& arena, Level& coords, Level& c0, Level& c1) {
        static const char* const names[][2] = {
            {"x", "y"}, {"y", "x"}, {"x", "z"}, {"a", "b"}, {nullptr, "y"}, {"x", "x"}, {"y", "y"},
            {"X", "Y"}, {"x", nullptr}, {"", ""}, {"xy", "y"},
        };
        const uint8_t b = in.byte();
        const auto& pair = names[b % std::size(names)];
        c0.schema.name = pair[0];
        c1.schema.name = pair[1];
        swapped = b % std::size(names) == 1;
        if (b % std::size(names) > 1) sound = false;
        if (b >= 240 && coords.schema.n_children == 2 && coords.array.n_children == 2) {
            // A third field, z, the y child again.
            auto** schemas = arena.take_of<ArrowSchema*>(3);
            auto** arrays = arena.take_of<ArrowArray*>(3);
            auto* z = arena.take_of<ArrowSchema>(1);
            *z = c1.schema;
            z->name = "z";
            schemas[0] = coords.schema.children[0], schemas[1] = coords.schema.children[1], schemas[2] = z;
            arrays[0] = coords.array.children[0], arrays[1] = coords.array.children[1], arrays[2] = &c1.array;
            coords.schema.children = schemas;
            coords.array.children = arrays;
            coords.schema.n_children = coords.array.n_children = 3;
            sound = false;
        }
    }

    // The root's metadata: none, an extension name (linestrings sound, other
    // GeoArrow geometries refused, other extensions read as their storage),
    // other keys, or counts and lengths that are negative. Laid out at its
    // exact size, so a read past its end is a report.
    void metadata(Input& in, Arena& arena, ArrowSchema& root) {
        struct Entry {
            const char* key;
            const char* value;
            bool sound;
        };
        static constexpr Entry entries[] = {
            {"ARROW:extension:name", "geoarrow.linestring", true},
            {"ARROW:extension:name", "geoarrow.multipoint", false},
            {"ARROW:extension:name", "geoarrow.polygon", false},
            {"ARROW:extension:name", "geoarrow.multilinestring", false},
            {"ARROW:extension:name", "geoarrow.wkb", false},
            {"ARROW:extension:name", "geoarrow.", false},
            {"ARROW:extension:name", "arrow.opaque", true},
            {"ARROW:extension:metadata", "{}", true},
            {"ARROW:extension:name", "", true},
            {"ARROW:extension:nam", "geoarrow.point", true},
        };
        const uint8_t b = in.byte();
        if (b == 0) return;
        std::vector<uint8_t> out;
        const auto put = [&out](int32_t v) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), p, p + sizeof v);
        };
        const auto text = [&](const char* t) {
            put(static_cast<int32_t>(std::strlen(t)));
            out.insert(out.end(), t, t + std::strlen(t));
        };
        const size_t count = 1 + b % 3;
        put(static_cast<int32_t>(count));
        bool named = false;  // the first extension name decides
        for (size_t i = 0; i < count; ++i) {
            const Entry& e = entries[in.byte() % std::size(entries)];
            text(e.key);
            text(e.value);
            if (!named && std::strcmp(e.key, "ARROW:extension:name") == 0) {
                named = true;
                if (!e.sound) sound = false;
            }
        }
        if (b >= 240) {
            // A negative count or length where the reader looks first.
            const int32_t negative = -1 - static_cast<int32_t>(in.byte());
            std::memcpy(out.data() + (b & 1 ? 0 : 4), &negative, sizeof negative);
            sound = false;
        }
        uint8_t* bytes = arena.take(out.size());
        std::memcpy(bytes, out.data(), out.size());
        root.metadata = reinterpret_cast<const char*>(bytes);
    }
};

bool same_store(const PathArray& a, const PathArray& b) {
    return same_bits(a.offsets, b.offsets) && same_bits(a.points, b.points) && a.series.size() == b.series.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Arena arena;
    const uint8_t layout = in.byte();
    const bool separated = layout & 2;
    const bool extreme = (layout & 0xfc) == 0xfc;  // a coordinates offset near 2^62

    Level list, coords, c0, c1;
    const auto k = static_cast<int64_t>(small(in, 15));
    const auto list_offset = static_cast<int64_t>(small(in, 3));
    const auto m = static_cast<int64_t>(small(in, 48));
    const auto coords_offset = static_cast<int64_t>(small(in, 3));

    list.make(in, arena, layout & 1 ? "+L" : "+l", 2, 1, k, list_offset, 0, 1);
    const bool large = list.schema.format && std::strcmp(list.schema.format, "+L") == 0;
    coords.make(in, arena, separated ? "+s" : "+w:2", 1, separated ? 2 : 1, m, coords_offset, 0, 0, extreme);
    // What the children must hold for the coordinates level (as made, faults
    // included, as long as it is claimable).
    const int64_t reach = coords.length >= 0 && coords.offset >= 0 && !extreme ? coords.offset + coords.length : 0;
    bool lengths_sound = !extreme;
    const int64_t need0 = separated ? reach : 2 * reach;
    const int64_t len0 = extreme ? small(in, 8) : child_length(in, need0, lengths_sound);
    c0.make(in, arena, "g", 2, 0, len0, small(in, 2), 8);
    if (separated) {
        const int64_t len1 = extreme ? small(in, 8) : child_length(in, reach, lengths_sound);
        c1.make(in, arena, "g", 2, 0, len1, small(in, 2), 8);
        c0.schema.name = "x";
        c1.schema.name = "y";
    }
    coords.link(0, c0);
    if (separated) coords.link(1, c1);
    list.link(0, coords);
    if (large)
        fill_offsets<int64_t>(in, list, coords.length);
    else
        fill_offsets<int32_t>(in, list, coords.length);
    fill_doubles(in, c0);
    if (separated) fill_doubles(in, c1);

    Twists twists;
    Level* const levels[] = {&list, &coords, &c0, &c1};
    if (large)
        twists.offset_value<int64_t>(in, list, coords.length);
    else
        twists.offset_value<int32_t>(in, list, coords.length);
    twists.slice_offset(in, levels, separated ? 4 : 3);
    if (separated) twists.field_names(in, arena, coords, c0, c1);
    twists.metadata(in, arena, list.schema);
    const bool sound = list.sound && lengths_sound && twists.sound;

    std::optional<PathArray> out;
    try {
        out = path_array_from_arrow(list.schema, list.array);
    } catch (const ArrowRefused&) {
        expect(!sound, "a sound layout is refused");
        return 0;
    }
    // Nothing but ArrowRefused may come out: anything else propagates and
    // libFuzzer reports it.
    expect(out->size() == static_cast<size_t>(list.array.length), "one path per list element");
    expect(out->series.empty(), "no series");
    expect(!refusal_only([&] { check_offsets(out->offsets, out->points.size()); }), "the offsets hold");

    const auto* o = static_cast<const uint8_t*>(list.data());
    auto offset_at = [&](int64_t i) {
        const int64_t at = list.offset + i;
        if (large) return reinterpret_cast<const int64_t*>(o)[at];
        return static_cast<int64_t>(reinterpret_cast<const int32_t*>(o)[at]);
    };
    for (int64_t i = 0; i < k; ++i) {
        const int64_t a = offset_at(i), b = offset_at(i + 1);
        expect(out->points_of(static_cast<size_t>(i)) == static_cast<size_t>(b - a), "path sizes are the offsets'");
        for (int64_t j = a; j < b; ++j) {
            const Vec2 want = point_at(separated, twists.swapped, coords, c0, c1, j);
            const Vec2 got = out->points[static_cast<size_t>(out->offsets[i] + (j - a))];
            expect(bit_equal(got[0], want[0]) && bit_equal(got[1], want[1]), "points are the buffers'");
        }
    }

    ArrowSchema schema;
    ArrowArray array;
    export_arrow_schema(*out, &schema);
    export_arrow_array(*out, &array);
    std::optional<PathArray> again;
    expect(!refusal_only([&] { again = path_array_from_arrow(schema, array); }), "the export reads back");
    expect(same_store(*again, *out), "the export reads back as the same store");
    array.release(&array);
    schema.release(&schema);
    return 0;
}
