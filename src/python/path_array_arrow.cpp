// The path array in and out of other libraries' arrays: Arrow through the
// PyCapsule interface (the layout work is core/arrow.h's) and Shapely through
// its ragged-array functions.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/arrow.h"
#include "python/compat.h"
#include "python/errors.h"
#include "python/object.h"
#include "python/results.h"
#include "python/path_array.h"

namespace trajex::py {

namespace {

// Turns the decoder's refusal into a ValueError. A new Reason needs its own case: without one this
// returns with no exception set, while path_array_from_arrow returns nullptr all the same. index,
// value and limit change meaning with the reason; for ChildTooShort, value is the count held and
// limit the count needed.
void raise_arrow_refused(const ArrowRefused& e) {
    using Reason = ArrowRefused::Reason;
    // The casts make the arguments match %lld on platforms where int64_t is not long long.
    const auto i = static_cast<long long>(e.index), v = static_cast<long long>(e.value),
               limit = static_cast<long long>(e.limit);
    switch (e.reason) {
        case Reason::NotALinestring:
            PyErr_Format(PyExc_ValueError,
                         "expected a GeoArrow linestring array, a list ('+l' or '+L'), got format '%s'", e.format);
            break;
        case Reason::CoordinatesLayout:
            PyErr_Format(PyExc_ValueError,
                         "expected linestring points as '+w:2' of float64 (interleaved) or a struct of two "
                         "float64 (separated), got format '%s'",
                         e.format);
            break;
        case Reason::Malformed:
            PyErr_Format(PyExc_ValueError, "malformed Arrow array at format '%s'", e.format);
            break;
        case Reason::NullPath:
            PyErr_Format(PyExc_ValueError, "path %lld is null", i);
            break;
        case Reason::NullCoordinate:
            PyErr_SetString(PyExc_ValueError, "the linestring points hold a null coordinate");
            break;
        case Reason::OffsetDecreasing:
            PyErr_Format(PyExc_ValueError, "offsets[%lld] = %lld is less than the offset before it", i, v);
            break;
        case Reason::OffsetBeyondPoints:
            PyErr_Format(PyExc_ValueError, "offsets[%lld] = %lld is beyond the %lld points", i, v, limit);
            break;
        case Reason::ChildTooShort:
            PyErr_Format(PyExc_ValueError, "the '%s' child holds %lld values where %lld are needed", e.format, v,
                         limit);
            break;
    }
}

// What GIS users pass by mistake, recognised before decoding and named in
// words with the call that works: the Arrow format codes mean little to them.
constexpr const char* to_geoarrow = "use `geoseries.to_arrow(geometry_encoding='geoarrow')`";

// One kind of column that is not linestrings, in the words of the error message.
// refuse_mistaken_column puts a colon before the advice only when there is some, so multipolygons
// end the sentence at "are needed".
struct Mistake {
    const char* what;
    const char* advice;  // what to do instead, or ""
};

// The value of the schema's "ARROW:extension:name" metadata, or "".
std::string_view extension_name(const ArrowSchema& schema) {
    // Arrow metadata is a packed byte block: an int32 pair count, then for each pair an int32 key
    // length, the key, an int32 value length and the value, with no terminators. A single pair
    // naming geoarrow.wkb takes 4 + (4 + 20) + (4 + 12) = 44 bytes.
    const char* p = schema.metadata;
    if (!p) return {};
    // Keys and values have arbitrary lengths, so a later integer may sit at an unaligned address;
    // memcpy reads it where a pointer cast could not. Each call also moves p past what it read.
    const auto next_int = [&p] {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    };
    for (int32_t n = next_int(); n > 0; --n) {
        const int32_t key_length = next_int();
        const std::string_view key(p, static_cast<size_t>(key_length));
        p += key_length;
        const int32_t value_length = next_int();
        const std::string_view value(p, static_cast<size_t>(value_length));
        p += value_length;
        // The view points into the schema's own metadata, so it must not be used after the schema
        // is released.
        if (key == "ARROW:extension:name") return value;
    }
    return {};
}

// The two list formats differ only in offset width: '+l' has 32-bit offsets, '+L' 64-bit ones.
bool is_list(std::string_view format) { return format == "+l" || format == "+L"; }

// Returns the matching static entry, or nullptr when nothing speaks against linestrings. The
// extension name is tried before the format because it tells apart columns of equal layout:
// polygons and multilinestrings are both lists of lists. A name missing from the table, such as
// geoarrow.linestring, falls through to the format tests.
const Mistake* mistaken_column(const ArrowSchema& schema) {
    // Static storage is needed: by_name keeps the addresses of these entries, and the returned
    // pointer outlives the call.
    static constexpr Mistake wkb{"WKB geometries (binary)", to_geoarrow}, wkt{"WKT geometries (text)", to_geoarrow},
        points{"points", "one per path, its points in order (Path2DArray.from_ragged builds them from a flat table)"},
        polygons{"polygons", "`geoseries.exterior` gives their outlines"},
        multilines{"multilinestrings", "`geoseries.explode(index_parts=False)` splits them"},
        multipolygons{"multipolygons", ""}, mixed{"mixed geometries", ""},
        nested{"lists of lists of points (polygons or multilinestrings)", ""},
        table{"a table or struct", "pass its geometry column"};
    static constexpr std::pair<std::string_view, const Mistake*> by_name[] = {
        {"geoarrow.wkb", &wkb},
        {"ogc.wkb", &wkb},
        {"geoarrow.wkt", &wkt},
        {"geoarrow.point", &points},
        {"geoarrow.polygon", &polygons},
        {"geoarrow.multilinestring", &multilines},
        {"geoarrow.multipolygon", &multipolygons},
        {"geoarrow.geometry", &mixed},
        {"geoarrow.geometrycollection", &mixed},
    };
    const std::string_view name = extension_name(schema);
    for (const auto& [n, m] : by_name)
        if (name == n) return m;
    const std::string_view format = schema.format ? schema.format : "";
    if (format == "z" || format == "Z" || format == "vz") return &wkb;
    if (format == "u" || format == "U" || format == "vu") return &wkt;
    if (format == "+w:2") return &points;
    // A separated point column is a struct too; if it carries its extension name it was already
    // reported as points above.
    if (format == "+s") return &table;
    // Each test guards the next dereference. A list whose child is not itself a list returns
    // nullptr here and is left to the decoder to judge.
    if (is_list(format) && schema.n_children == 1 && schema.children[0] && schema.children[0]->format &&
        is_list(schema.children[0]->format))
        return &nested;
    return nullptr;
}

// Raises ValueError and returns true for a column that holds no linestrings.
bool refuse_mistaken_column(const ArrowSchema& schema) {
    const Mistake* m = mistaken_column(schema);
    if (!m) return false;
    PyErr_Format(PyExc_ValueError, "from_arrow got %s (format '%s'): GeoArrow linestrings are needed%s%s", m->what,
                 schema.format ? schema.format : "", *m->advice ? ": " : "", m->advice);
    return true;
}

// Raises TypeError and returns true for a GeoPandas object passed itself.
bool refuse_geopandas_object(PyObject* obj) {
    // Looking at the type's module name recognises GeoPandas objects without importing GeoPandas.
    // A type without the attribute simply isn't one, so that error is cleared.
    PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__");
    if (!module) {
        PyErr_Clear();
        return false;
    }
    const char* text = PyUnicode_Check(module) ? PyUnicode_AsUTF8(module) : nullptr;
    // text points into the module string, so the comparison has to finish before the reference is
    // dropped below.
    const bool geopandas = text && std::string_view(text).starts_with("geopandas");
    if (!text) PyErr_Clear();
    Py_DECREF(module);
    const std::string name = type_name(obj);
    if (!geopandas || (name != "GeoSeries" && name != "GeoDataFrame")) return false;
    PyErr_Format(PyExc_TypeError, "from_arrow got a %s itself%s: GeoArrow linestrings are needed: %s", name.c_str(),
                 name == "GeoDataFrame" ? " (its geometry column is `gdf.geometry`)" : "", to_geoarrow);
    return true;
}

// Shared body of the capsule destructors. A null release marks a struct whose contents a consumer
// has already moved out or released; then only the heap struct itself is left to delete. A failed
// lookup is cleared because a destructor has no caller to raise to.
template <class T>
void free_capsule(PyObject* capsule, const char* name) {
    auto* s = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (!s) {
        PyErr_Clear();
        return;
    }
    if (s->release) s->release(s);
    delete s;
}

// The names here must equal those given to export_capsule: PyCapsule_GetPointer compares them, and
// on a mismatch the struct would never be freed.
void free_schema_capsule(PyObject* c) { free_capsule<ArrowSchema>(c, "arrow_schema"); }
void free_array_capsule(PyObject* c) { free_capsule<ArrowArray>(c, "arrow_array"); }

// Appends b's paths to a (series: none on either side).
void extend(PathArray& a, PathArray&& b) {
    if (a.size() == 0 && a.points.empty()) {
        a = std::move(b);
        return;
    }
    // The base is read before the insert makes the vector grow. With 5 points in a and offsets {0,
    // 2, 6} in b, 7 and 11 are appended; b's leading 0 is skipped because a's last offset, 5,
    // already marks that spot.
    const int64_t base = static_cast<int64_t>(a.points.size());
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (size_t i = 1; i < b.offsets.size(); ++i) a.offsets.push_back(base + b.offsets[i]);
}

// Decodes without the lock when the array is large; the caller holds the
// capsules, so the structs stay alive.
PathArray decode(const ArrowSchema& schema, const ArrowArray& array) {
    // A negative length counts as 0, since the cast would otherwise wrap it to a huge amount of
    // work.
    const size_t work = static_cast<size_t>(array.length > 0 ? array.length : 0) * 16;
    return run_unlocked(work, [&] { return trajex::path_array_from_arrow(schema, array); });
}

// Reads the structs in place and calls no release: they stay owned by their capsules, and pair
// must be held by the caller until this returns.
PyObject* from_array_capsules(PyObject* pair) {
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        PyErr_SetString(PyExc_TypeError, "__arrow_c_array__ must return a tuple of two capsules");
        return nullptr;
    }
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(PyTuple_GET_ITEM(pair, 0), "arrow_schema"));
    // The second capsule is only looked at if the first was good, so the error of the first
    // failure is the one that stands.
    auto* array = schema ? static_cast<ArrowArray*>(PyCapsule_GetPointer(PyTuple_GET_ITEM(pair, 1), "arrow_array"))
                         : nullptr;
    if (!array) return nullptr;
    // A null release means the contents are gone, and the buffer pointers may no longer be
    // followed.
    if (!schema->release || !array->release) {
        PyErr_SetString(PyExc_ValueError, "the Arrow array or schema was already released");
        return nullptr;
    }
    if (refuse_mistaken_column(*schema)) return nullptr;
    return to_python(decode(*schema, *array));
}

// Reads the schema once, then decodes chunk after chunk into one array. Since the schema is
// checked before the first chunk, a stream of the wrong type is refused even when it has no
// chunks; a good stream without chunks gives an empty Path2DArray. The stream itself stays with
// its capsule.
PyObject* from_stream_capsule(PyObject* capsule) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (!stream) return nullptr;
    if (!stream->release) {
        PyErr_SetString(PyExc_ValueError, "the Arrow stream was already released");
        return nullptr;
    }
    // The message belongs to the stream, which may give none; PyErr_Format copies it into the
    // exception.
    const auto stream_error = [&](int code) {
        const char* text = stream->get_last_error ? stream->get_last_error(stream) : nullptr;
        PyErr_Format(PyExc_ValueError, "reading the Arrow stream failed (error %d): %s", code,
                     text ? text : "no message");
        return nullptr;
    };
    ArrowSchema schema{};
    if (const int code = stream->get_schema(stream, &schema)) return stream_error(code);
    // The consumer owns the schema once get_schema succeeds. The guard releases it on every way
    // out, including an ArrowRefused thrown by decode.
    struct SchemaGuard {
        ArrowSchema& s;
        ~SchemaGuard() {
            if (s.release) s.release(&s);
        }
    } schema_guard{schema};
    if (refuse_mistaken_column(schema)) return nullptr;
    PathArray all;
    for (;;) {
        ArrowArray chunk{};
        if (const int code = stream->get_next(stream, &chunk)) return stream_error(code);
        // The stream protocol signals its end by success with a released chunk, not by an error
        // code.
        if (!chunk.release) break;  // end of stream
        // Releases the chunk at the end of each pass, so only one is held at a time, and also when
        // decode throws.
        struct ArrayGuard {
            ArrowArray& a;
            ~ArrayGuard() {
                if (a.release) a.release(&a);
            }
        } chunk_guard{chunk};
        extend(all, decode(schema, chunk));
    }
    return to_python(std::move(all));
}

}  // namespace

// GeoPandas objects are refused first, so they get their own advice whatever interface they offer.
// An object with both protocols is read as a stream. ArrowRefused is caught inside guarded, so
// that it gets the messages of raise_arrow_refused.
PyObject* path_array_from_arrow(PyObject*, PyObject* obj) {
    return guarded([&]() -> PyObject* {
        if (refuse_geopandas_object(obj)) return nullptr;
        try {
            if (PyObject_HasAttrString(obj, "__arrow_c_stream__")) {
                PyObject* capsule = PyObject_CallMethod(obj, "__arrow_c_stream__", nullptr);
                if (!capsule) return nullptr;
                PyObject* out = from_stream_capsule(capsule);
                Py_DECREF(capsule);
                return out;
            }
            if (PyObject_HasAttrString(obj, "__arrow_c_array__")) {
                PyObject* pair = PyObject_CallMethod(obj, "__arrow_c_array__", nullptr);
                if (!pair) return nullptr;
                PyObject* out = from_array_capsules(pair);
                Py_DECREF(pair);
                return out;
            }
        } catch (const ArrowRefused& e) {
            raise_arrow_refused(e);
            return nullptr;
        }
        PyErr_Format(PyExc_TypeError, "from_arrow needs an object with __arrow_c_array__ or __arrow_c_stream__, got %s",
                     Py_TYPE(obj)->tp_name);
        return nullptr;
    });
}

namespace {

// A new capsule owning a heap struct filled by fill(struct); fill throws or
// leaves a struct to release.
template <class T, class Fill>
PyObject* export_capsule(const char* name, PyCapsule_Destructor destructor, Fill&& fill) {
    // The unique_ptr frees the struct if fill throws. It gives up ownership only once a capsule
    // with a destructor exists.
    auto s = std::make_unique<T>();
    fill(s.get());
    // The capsule stores the name pointer without copying it, so name must outlive the capsule;
    // the callers pass string literals.
    PyObject* capsule = PyCapsule_New(s.get(), name, destructor);
    if (!capsule) {
        // The struct is already filled, so its release must run to give back what it holds, such
        // as the reference to the Path2DArray. The unique_ptr then deletes the struct.
        s->release(s.get());
        return nullptr;
    }
    (void)s.release();  // the capsule's destructor frees it
    return capsule;
}

// An exported array's reference to the Path2DArray whose points it holds:
// given up by whatever thread releases the array, which a consumer may do
// without the interpreter lock. Left alone once the interpreter is going
// away and the lock cannot be taken.
void drop_reference(void* owner) {
    auto* obj = static_cast<PyObject*>(owner);
    if (PyGILState_Check()) {
        Py_DECREF(obj);
        return;
    }
    if (Py_IsFinalizing()) return;
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(obj);
    PyGILState_Release(state);
}

// The array of self as an Arrow array struct over its own points, holding a
// reference to self.
PyObject* export_array_capsule(PyObject* self, const PathArray& a) {
    return export_capsule<ArrowArray>("arrow_array", free_array_capsule, [&](ArrowArray* s) {
        // This reference belongs to the exported struct and is given back by drop_reference. It
        // keeps the points alive after the caller has let go of self; if the export throws, it is
        // returned here instead.
        Py_INCREF(self);
        try {
            export_arrow_array(a, s, {self, drop_reference});
        } catch (...) {
            Py_DECREF(self);
            throw;
        }
    });
}

PyObject* export_schema_capsule(const PathArray& a) {
    return export_capsule<ArrowSchema>("arrow_schema", free_schema_capsule,
                                       [&](ArrowSchema* s) { export_arrow_schema(a, s); });
}

// The array of self under a shared borrow.
template <class Body>
PyObject* with_array(PyObject* self, Body&& body) {
    auto* obj = reinterpret_cast<PathArrayObject*>(self);
    if (!obj->borrow.acquire_shared()) return nullptr;
    // guarded turns C++ exceptions into Python errors inside the borrow, so the release below is
    // reached after a failure as well.
    PyObject* out = guarded([&] { return body(obj->array); });
    // The borrow covers only the export itself. An exported array may live far longer, and relies
    // on its reference to self and on points that never change once built.
    obj->borrow.release_shared();
    return out;
}

}  // namespace

PyObject* path_array_arrow_schema(PyObject* self, PyObject*) {
    return with_array(self, [](const PathArray& a) { return export_schema_capsule(a); });
}

// requested_schema is accepted and ignored: the array has one layout.
PyObject* path_array_arrow_array(PyObject* self, PyObject* const*, Py_ssize_t, PyObject*) {
    return with_array(self, [self](const PathArray& a) -> PyObject* {
        PyObject* schema = export_schema_capsule(a);
        PyObject* array = schema ? export_array_capsule(self, a) : nullptr;
        if (!array) {
            Py_XDECREF(schema);
            return nullptr;
        }
        // "N" hands both references over to the tuple, so neither is dropped here.
        return Py_BuildValue("(NN)", schema, array);
    });
}

// shapely.to_ragged_array(geoms, include_z=False) must give linestrings;
// their (coords, (offsets,)) go through from_ragged.
PyObject* path_array_from_shapely(PyObject*, PyObject* geoms) {
    PyObject* shapely = PyImport_ImportModule("shapely");
    if (!shapely) return nullptr;
    PyObject* function = PyObject_GetAttrString(shapely, "to_ragged_array");
    // Each step runs only if the one before it succeeded, so the first error stays set and the
    // later pointers are null, which Py_XDECREF accepts.
    PyObject* args = function ? PyTuple_Pack(1, geoms) : nullptr;
    PyObject* kwargs = args ? Py_BuildValue("{s:O}", "include_z", Py_False) : nullptr;
    PyObject* ragged = kwargs ? PyObject_Call(function, args, kwargs) : nullptr;
    Py_XDECREF(function);
    Py_XDECREF(args);
    Py_XDECREF(kwargs);
    PyObject* linestring = ragged ? PyObject_GetAttrString(shapely, "GeometryType") : nullptr;
    PyObject* wanted = linestring ? PyObject_GetAttrString(linestring, "LINESTRING") : nullptr;
    Py_DECREF(shapely);
    Py_XDECREF(linestring);
    PyObject* out = nullptr;
    if (wanted) {
        PyObject* kind = nullptr;
        PyObject* coords = nullptr;
        PyObject* offsets = nullptr;
        // The parsed objects are borrowed from ragged, which is therefore dropped last. "(O)"
        // demands exactly one offsets array, as linestrings have; polygons come with two, fail to
        // parse and get the same message as a wrong kind.
        if (PyArg_ParseTuple(ragged, "OO(O)", &kind, &coords, &offsets)) {
            // A comparison that fails returns -1, matches neither branch and leaves its own
            // exception set.
            const int same = PyObject_RichCompareBool(kind, wanted, Py_EQ);
            if (same == 1)
                out = from_ragged_object(coords, offsets);
            else if (same == 0)
                PyErr_SetString(PyExc_ValueError, "from_shapely needs LineString geometries only");
        } else {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError, "from_shapely needs LineString geometries only");
        }
    }
    Py_XDECREF(wanted);
    Py_XDECREF(ragged);
    return out;
}

// Reads points_np and offsets_np as Python attributes, so each getter takes its own borrow. Two
// paths of 3 and 2 points pass (5, 2) coordinates and offsets {0, 3, 5}, wrapped in a one-element
// tuple as Shapely expects for linestrings.
PyObject* path_array_to_shapely(PyObject* self, PyObject*) {
    PyObject* shapely = PyImport_ImportModule("shapely");
    if (!shapely) return nullptr;
    PyObject* types = PyObject_GetAttrString(shapely, "GeometryType");
    PyObject* linestring = types ? PyObject_GetAttrString(types, "LINESTRING") : nullptr;
    PyObject* coords = linestring ? PyObject_GetAttrString(self, "points_np") : nullptr;
    PyObject* offsets = coords ? PyObject_GetAttrString(self, "offsets_np") : nullptr;
    PyObject* out = offsets ? PyObject_CallMethod(shapely, "from_ragged_array", "OO(O)", linestring, coords, offsets)
                            : nullptr;
    Py_XDECREF(offsets);
    Py_XDECREF(coords);
    Py_XDECREF(linestring);
    Py_XDECREF(types);
    Py_DECREF(shapely);
    return out;
}

}  // namespace trajex::py
