// GeoArrow linestring columns through the Arrow C data interface: decoding
// into a PathArray and encoding one. Plain structs and functions, no Python,
// so that any caller (a fuzz harness too) can drive the decoder.
//
//   ArrowSchema, ArrowArray, ArrowArrayStream
//                 the C data interface's own structs, laid out as its ABI
//                 fixes them.
//   arrow_layout(schema)
//                 the layout of a linestring column, from its schema alone
//                 (a stream's schema is checked so even when no array
//                 follows): a list ("+l", 32-bit offsets, or "+L", 64-bit)
//                 of points, either interleaved (a fixed-size list "+w:2" of
//                 float64 "g") or separated (a struct "+s" of two float64
//                 fields named "x" and "y", in either order). A GeoArrow
//                 extension name other than "geoarrow.linestring" is refused
//                 whatever the storage, naming its geometry type.
//   path_array_from_arrow(schema, array)
//                 the paths of one linestring array of that layout. Slices
//                 (offsets of arrays and children) are honoured. Reads only
//                 what the lengths and offsets declare, after checking them
//                 against each other in arithmetic that cannot overflow: at
//                 every level the length and offset are non-negative and
//                 their sum stays far below any buffer's possible size; list
//                 offsets are non-negative, non-decreasing and within the
//                 points; a child shorter than its parent needs, nulls (a
//                 null path or coordinate) and any other layout throw
//                 ArrowRefused before any coordinate is read. Buffers carry
//                 no size in the interface: their sizes are trusted to match
//                 the lengths, as every consumer must, so a producer that
//                 lies about them is out of reach.
//   export_arrow_schema(array, out), export_arrow_array(array, out, keeper)
//                 fill the structs with a GeoArrow linestring array of
//                 `array` and its type (interleaved, "+l" when the points fit
//                 32-bit offsets, else "+L"), with the extension name
//                 "geoarrow.linestring" in the schema's metadata. The schema
//                 owns all it points to. The array's coordinate buffer is
//                 `array`'s own points, not a copy (and so are its offsets
//                 when they are 64-bit): the caller keeps `array` alive and
//                 its points and offsets unchanged until the array struct is
//                 released, and `keeper` is how: its release callback frees
//                 what the struct owns and then calls keeper.drop(keeper.owner)
//                 (when drop is set), once, from whatever thread releases it.
//                 A root's release releases the children still in place; a
//                 child moved out stays whole until its own release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "core/fleet/path_array.h"

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    int64_t flags;
    int64_t n_children;
    struct ArrowSchema** children;
    struct ArrowSchema* dictionary;
    void (*release)(struct ArrowSchema*);
    void* private_data;
};

struct ArrowArray {
    int64_t length;
    int64_t null_count;
    int64_t offset;
    int64_t n_buffers;
    int64_t n_children;
    const void** buffers;
    struct ArrowArray** children;
    struct ArrowArray* dictionary;
    void (*release)(struct ArrowArray*);
    void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

struct ArrowArrayStream {
    int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
    int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
    const char* (*get_last_error)(struct ArrowArrayStream*);
    void (*release)(struct ArrowArrayStream*);
    void* private_data;
};

#endif  // ARROW_C_STREAM_INTERFACE
}

namespace trajex {

struct ArrowRefused : Refusal {
    enum class Reason {
        NotALinestring,      // the column's format is not a list ("+l" or "+L")
        GeometryType,        // a GeoArrow extension of another geometry; `text` is its name
        CoordinatesLayout,   // the points are neither "+w:2" of "g" nor "+s" of two "g"
        FieldNames,          // a struct of points whose fields are not x and y; `text` lists them
        Malformed,           // missing buffers, children or metadata, a negative length or offset,
                             // or one so large that no buffer could hold it
        NullPath,            // path `index` is null
        NullCoordinate,      // a coordinate is null
        OffsetNegative,      // offset `index` is `value`, below zero
        OffsetDecreasing,    // offset `index` is below the one before it
        OffsetBeyondPoints,  // offset `index` (value) reaches past `limit` points
        ChildTooShort,       // a child holds `value` elements where `limit` are needed
    };
    ArrowRefused(Reason reason, const char* format = "", int64_t index = 0, int64_t value = 0, int64_t limit = 0,
                 const char* text = "") noexcept;
    const char* what() const noexcept override { return "not a GeoArrow linestring array"; }
    Reason reason;
    // Copies, cut short if long: the refusal outlives the schema, which its
    // producer's release callback may free before the message is written.
    char format[24];  // the schema format concerned
    char text[96];
    int64_t index, value, limit;
};

// How the points of a linestring column are laid out.
struct ArrowLayout {
    bool large = false;      // 64-bit list offsets
    bool separated = false;  // a struct of x and y rather than interleaved pairs
    int x = 0, y = 1;        // the struct's children holding x and y
};

ArrowLayout arrow_layout(const ArrowSchema& schema);
PathArray path_array_from_arrow(const ArrowSchema& schema, const ArrowArray& array);

void export_arrow_schema(const PathArray& array, ArrowSchema* out);
// What keeps an exported array's buffers alive; see export_arrow_array.
struct ArrowKeeper {
    void* owner = nullptr;
    void (*drop)(void* owner) = nullptr;
};

void export_arrow_array(const PathArray& array, ArrowArray* out, ArrowKeeper keeper = {});

// The GeoArrow extension name the export writes.
inline constexpr const char* geoarrow_linestring = "geoarrow.linestring";

}  // namespace trajex
