// The path array in and out of other libraries' arrays: Arrow through the
// PyCapsule interface (the layout work is core/io/arrow.h's) and Shapely through
// its ragged-array functions.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/io/arrow.h"
#include "python/kit/compat.h"
#include "python/kit/exceptions.h"
#include "python/kit/object.h"
#include "python/kit/results.h"
#include "python/path_array/path_array_arrow.h"
#include "python/path_array/path_array_type.h"

namespace trajex::py {

namespace {

// The refusals of what the lengths, offsets and nulls say.
void raise_content_refused(const ArrowRefused& e) {
    using Reason = ArrowRefused::Reason;
    const auto i = static_cast<long long>(e.index), v = static_cast<long long>(e.value),
               limit = static_cast<long long>(e.limit);
    switch (e.reason) {
        case Reason::NullPath:
            PyErr_Format(PyExc_ValueError, "path %lld is null", i);
            break;
        case Reason::NullCoordinate:
            PyErr_SetString(PyExc_ValueError, "the linestring points hold a null coordinate");
            break;
        case Reason::OffsetNegative:
            PyErr_Format(PyExc_ValueError, "offsets[%lld] = %lld is negative; offsets must be 0 or more", i, v);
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
        case Reason::Malformed:
        default:  // the layout's refusals, raise_arrow_refused's
            PyErr_Format(PyExc_ValueError, "malformed Arrow array at format '%s'", e.format);
            break;
    }
}

void raise_arrow_refused(const ArrowRefused& e) {
    using Reason = ArrowRefused::Reason;
    switch (e.reason) {
        case Reason::NotALinestring:
            PyErr_Format(PyExc_ValueError,
                         "expected a GeoArrow linestring array, a list ('+l' or '+L'), got format '%s'", e.format);
            break;
        case Reason::GeometryType:
            raise_geometry_refused(e.text);
            break;
        case Reason::CoordinatesLayout:
            PyErr_Format(PyExc_ValueError,
                         "expected linestring points as '+w:2' of float64 (interleaved) or a struct of two "
                         "float64 (separated), got format '%s'",
                         e.format);
            break;
        case Reason::FieldNames:
            PyErr_Format(PyExc_ValueError,
                         "expected the struct of linestring points to have the fields 'x' and 'y', got %s",
                         e.text[0] ? e.text : "no fields");
            break;
        default:
            raise_content_refused(e);
            break;
    }
}

// What GIS users pass by mistake, recognised before decoding and named in
// words with the call that works: the Arrow format codes mean little to them.
constexpr const char* to_geoarrow = "use `geoseries.to_arrow(geometry_encoding='geoarrow')`";

struct Mistake {
    const char* what;
    const char* advice;  // what to do instead, or ""
};

// The value of the schema's "ARROW:extension:name" metadata, or "".
std::string_view extension_name(const ArrowSchema& schema) {
    const char* p = schema.metadata;
    if (!p) return {};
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
        if (key == "ARROW:extension:name") return value;
    }
    return {};
}

bool is_list(std::string_view format) { return format == "+l" || format == "+L"; }

// Long only in its count: one comparison per known mistake, a table.
const Mistake* mistaken_column(const ArrowSchema& schema) {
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
    if (format == "+s") return &table;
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
    PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__");
    if (!module) {
        PyErr_Clear();
        return false;
    }
    const char* text = PyUnicode_Check(module) ? PyUnicode_AsUTF8(module) : nullptr;
    const bool geopandas = text && std::string_view(text).starts_with("geopandas");
    if (!text) PyErr_Clear();
    Py_DECREF(module);
    const std::string name = type_name(obj);
    if (!geopandas || (name != "GeoSeries" && name != "GeoDataFrame")) return false;
    PyErr_Format(PyExc_TypeError, "from_arrow got a %s itself%s: GeoArrow linestrings are needed: %s", name.c_str(),
                 name == "GeoDataFrame" ? " (its geometry column is `gdf.geometry`)" : "", to_geoarrow);
    return true;
}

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

void free_schema_capsule(PyObject* c) { free_capsule<ArrowSchema>(c, "arrow_schema"); }
void free_array_capsule(PyObject* c) { free_capsule<ArrowArray>(c, "arrow_array"); }

// Appends b's paths to a (series: none on either side).
void extend(PathArray& a, PathArray&& b) {
    if (a.size() == 0 && a.points.empty()) {
        a = std::move(b);
        return;
    }
    const int64_t base = static_cast<int64_t>(a.points.size());
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (size_t i = 1; i < b.offsets.size(); ++i) a.offsets.push_back(base + b.offsets[i]);
}

// Decodes without the lock when the array is large; the caller holds the
// capsules, so the structs stay alive.
PathArray decode(const ArrowSchema& schema, const ArrowArray& array) {
    const size_t work = static_cast<size_t>(array.length > 0 ? array.length : 0) * 16;
    return run_unlocked(work, [&] { return trajex::path_array_from_arrow(schema, array); });
}

// Everything of the producer's that an import holds: its capsules (whose
// destructors release what they hold), and the stream's schema and current
// chunk, which the import owns. All of it is released on every way out, and
// never while a Python error is set: a release callback may be Python code,
// which must not run with an error pending. The caller takes its error
// aside before Foreign goes.
class Foreign {
public:
    Foreign() = default;
    Foreign(const Foreign&) = delete;
    Foreign& operator=(const Foreign&) = delete;
    ~Foreign() {
        release_chunk();
        release_one(schema);
        if (object) {
            Py_DECREF(object);
            settle();
        }
    }

    // Holds the new reference an import gets from the producer (null:
    // nothing), its capsule or pair of capsules.
    PyObject* hold(PyObject* o) { return object = o; }
    void release_chunk() { release_one(chunk); }

    ArrowSchema schema{};
    ArrowArray chunk{};

private:
    // An error a release callback leaves is its own: reported, not raised.
    static void settle() {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    }
    template <class S>
    static void release_one(S& s) {
        if (!s.release) return;
        s.release(&s);
        settle();
    }
    PyObject* object = nullptr;
};

// The paths of the array capsules in `pair`; nullopt with the error set.
std::optional<PathArray> from_array_capsules(PyObject* pair) {
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        PyErr_Format(PyExc_TypeError, "__arrow_c_array__ must return a tuple of two capsules, got '%s'",
                     type_name(pair).c_str());
        return std::nullopt;
    }
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(PyTuple_GET_ITEM(pair, 0), "arrow_schema"));
    auto* array = schema ? static_cast<ArrowArray*>(PyCapsule_GetPointer(PyTuple_GET_ITEM(pair, 1), "arrow_array"))
                         : nullptr;
    if (!array) return std::nullopt;
    if (!schema->release || !array->release) {
        PyErr_SetString(PyExc_ValueError, "the Arrow array or schema was already released");
        return std::nullopt;
    }
    if (refuse_mistaken_column(*schema)) return std::nullopt;
    return decode(*schema, *array);
}

// The paths of every chunk of the stream in `capsule`, its schema checked
// first (an empty stream's too); nullopt with the error set.
std::optional<PathArray> from_stream_capsule(PyObject* capsule, Foreign& held) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (!stream) return std::nullopt;
    if (!stream->release) {
        PyErr_SetString(PyExc_ValueError, "the Arrow stream was already released");
        return std::nullopt;
    }
    // The stream's text lives until its next call: copied into the error now.
    const auto stream_error = [&](int code) -> std::optional<PathArray> {
        const char* text = stream->get_last_error ? stream->get_last_error(stream) : nullptr;
        PyErr_Format(PyExc_ValueError, "reading the Arrow stream failed (error %d): %s", code,
                     text ? text : "no message");
        return std::nullopt;
    };
    if (const int code = stream->get_schema(stream, &held.schema)) return stream_error(code);
    if (!held.schema.release) {
        PyErr_SetString(PyExc_ValueError, "the Arrow stream gave a released schema");
        return std::nullopt;
    }
    if (refuse_mistaken_column(held.schema)) return std::nullopt;
    (void)arrow_layout(held.schema);
    PathArray all;
    for (;;) {
        held.release_chunk();
        if (const int code = stream->get_next(stream, &held.chunk)) return stream_error(code);
        if (!held.chunk.release) break;  // end of stream
        extend(all, decode(held.schema, held.chunk));
    }
    return all;
}

// The paths of obj's Arrow data; nullopt with the error set.
std::optional<PathArray> read_arrow(PyObject* obj, Foreign& held) {
    if (PyObject_HasAttrString(obj, "__arrow_c_stream__")) {
        PyObject* capsule = held.hold(PyObject_CallMethod(obj, "__arrow_c_stream__", nullptr));
        if (!capsule) return std::nullopt;
        return from_stream_capsule(capsule, held);
    }
    if (PyObject_HasAttrString(obj, "__arrow_c_array__")) {
        PyObject* pair = held.hold(PyObject_CallMethod(obj, "__arrow_c_array__", nullptr));
        if (!pair) return std::nullopt;
        return from_array_capsules(pair);
    }
    PyErr_Format(PyExc_TypeError, "from_arrow needs an object with __arrow_c_array__ or __arrow_c_stream__, got %s",
                 Py_TYPE(obj)->tp_name);
    return std::nullopt;
}

}  // namespace

void raise_geometry_refused(const char* geometry, long long row) {
    if (row < 0)
        PyErr_Format(PyExc_ValueError, "expected linestring geometries, got %s geometries", geometry);
    else
        PyErr_Format(PyExc_ValueError, "expected linestring geometries, got a %s at row %lld", geometry, row);
}

PyObject* path_array_from_arrow(PyObject*, PyObject* obj) {
    return guarded([&]() -> PyObject* {
        if (refuse_geopandas_object(obj)) return nullptr;
        std::optional<PathArray> paths;
        std::optional<ArrowRefused> refused;
        PyObject* error = nullptr;
        {
            Foreign held;
            try {
                paths = read_arrow(obj, held);
            } catch (const ArrowRefused& e) {
                refused = e;
            }
            if (!paths && !refused) error = PyErr_GetRaisedException();
        }  // the producer's objects are released here, with no error set
        if (refused) {
            raise_arrow_refused(*refused);
            return nullptr;
        }
        if (!paths) {
            PyErr_SetRaisedException(error);
            return nullptr;
        }
        return to_python(std::move(*paths));
    });
}

namespace {

// A new capsule owning a heap struct filled by fill(struct); fill throws or
// leaves a struct to release.
template <class T, class Fill>
PyObject* export_capsule(const char* name, PyCapsule_Destructor destructor, Fill&& fill) {
    auto s = std::make_unique<T>();
    fill(s.get());
    PyObject* capsule = PyCapsule_New(s.get(), name, destructor);
    if (!capsule) {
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
    BorrowOf<PathArray> borrow(obj->borrow, obj->array, BorrowModes::Shared);
    if (!borrow) return nullptr;
    return guarded([&] { return body(borrow.record()); });
}

}  // namespace

PyObject* path_array_arrow_schema(PyObject* self, PyObject*) {
    return with_array(self, [](const PathArray& a) { return export_schema_capsule(a); });
}

PyObject* path_array_arrow_array(PyObject* self) {
    return with_array(self, [self](const PathArray& a) -> PyObject* {
        PyObject* schema = export_schema_capsule(a);
        PyObject* array = schema ? export_array_capsule(self, a) : nullptr;
        if (!array) {
            Py_XDECREF(schema);
            return nullptr;
        }
        return Py_BuildValue("(NN)", schema, array);
    });
}

namespace {

// The position of the first true value of a boolean array, -1 when none;
// -2 with the error set.
long long first_true(PyObject* numpy, PyObject* mask) {
    if (!mask) return -2;
    PyObject* rows = PyObject_CallMethod(numpy, "flatnonzero", "O", mask);
    Py_DECREF(mask);
    if (!rows) return -2;
    long long row = -1;
    const Py_ssize_t count = PyObject_Length(rows);
    if (count < 0) {
        row = -2;
    } else if (count > 0) {
        PyObject* first = PySequence_GetItem(rows, 0);
        row = first ? PyLong_AsLongLong(first) : -2;
        Py_XDECREF(first);
        if (row == -1 && PyErr_Occurred()) row = -2;
    }
    Py_DECREF(rows);
    return row;
}

// Refuses, as from_arrow does, a row that is not a 2-D linestring: a missing
// one (None), another geometry type, or one with Z coordinates (which the
// ragged form would drop). False with the error set.
bool check_linestring_rows(PyObject* shapely, PyObject* numpy, PyObject* geoms) {
    // Raveled: a GeoSeries gives a Series, a lone geometry a scalar.
    PyObject* raw = PyObject_CallMethod(shapely, "get_type_id", "O", geoms);
    PyObject* ids = raw ? PyObject_CallMethod(numpy, "ravel", "O", raw) : nullptr;
    Py_XDECREF(raw);
    if (!ids) return false;
    PyObject* linestring = PyObject_GetAttrString(shapely, "GeometryType");
    PyObject* id = linestring ? PyObject_GetAttrString(linestring, "LINESTRING") : nullptr;
    const long long row = id ? first_true(numpy, PyObject_CallMethod(numpy, "not_equal", "OO", ids, id)) : -2;
    Py_XDECREF(id);
    if (row >= 0) {
        PyObject* wrong = PyObject_CallMethod(ids, "item", "L", row);
        const long kind = wrong ? PyLong_AsLong(wrong) : -2;
        Py_XDECREF(wrong);
        if (kind == -1) {
            PyErr_Format(PyExc_ValueError, "expected linestring geometries, got None (a missing geometry) at row %lld",
                         row);
        } else if (!PyErr_Occurred()) {
            PyObject* type = PyObject_CallFunction(linestring, "l", kind);
            PyObject* name = type ? PyObject_GetAttrString(type, "name") : nullptr;
            PyObject* lower = name ? PyObject_CallMethod(name, "lower", nullptr) : nullptr;
            const char* text = lower ? PyUnicode_AsUTF8(lower) : nullptr;
            if (text) raise_geometry_refused(text, row);
            Py_XDECREF(type);
            Py_XDECREF(name);
            Py_XDECREF(lower);
        }
    }
    Py_XDECREF(linestring);
    Py_DECREF(ids);
    if (row != -1) return false;
    const long long z = first_true(numpy, PyObject_CallMethod(shapely, "has_z", "O", geoms));
    if (z >= 0)
        PyErr_Format(PyExc_ValueError,
                     "expected 2-D linestrings, got Z coordinates at row %lld (shapely.force_2d drops them)", z);
    return z == -1;
}

}  // namespace

// The rows are checked first; then shapely.to_ragged_array(geoms,
// include_z=False) gives (coords, (offsets,)) for from_ragged.
PyObject* path_array_from_shapely(PyObject*, PyObject* geoms) {
    PyObject* shapely = PyImport_ImportModule("shapely");
    if (!shapely) return nullptr;
    PyObject* numpy = PyImport_ImportModule("numpy");
    PyObject* ragged = nullptr;
    if (numpy && check_linestring_rows(shapely, numpy, geoms)) {
        PyObject* function = PyObject_GetAttrString(shapely, "to_ragged_array");
        PyObject* args = function ? PyTuple_Pack(1, geoms) : nullptr;
        PyObject* kwargs = args ? Py_BuildValue("{s:O}", "include_z", Py_False) : nullptr;
        ragged = kwargs ? PyObject_Call(function, args, kwargs) : nullptr;
        Py_XDECREF(function);
        Py_XDECREF(args);
        Py_XDECREF(kwargs);
    }
    Py_XDECREF(numpy);
    Py_DECREF(shapely);
    PyObject* out = nullptr;
    PyObject* kind = nullptr;
    PyObject* coords = nullptr;
    PyObject* offsets = nullptr;
    if (ragged && PyArg_ParseTuple(ragged, "OO(O)", &kind, &coords, &offsets))
        out = from_ragged_object(coords, offsets);
    Py_XDECREF(ragged);
    return out;
}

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
