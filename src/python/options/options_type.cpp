// The option classes, from two descriptions: ResamplingMethod's variants from
// their fields, the enumerations from their members. Each class reduces to
// trajex._restore with its kind: a variant to the tuple of its fields, an
// enumeration member to its integer.
#include "python/options/options_type.h"

#include <cstring>
#include <iterator>
#include <string>

#include "python/interop/pickle.h"
#include "python/kit/object.h"
#include "python/kit/rows.h"

namespace trajex::py {

// Every option class's __reduce__, defined with the pickle kinds below.
PyObject* option_reduce(PyObject* self, PyObject*);

PyTypeObject* resampling_method_type = nullptr;
PyTypeObject* by_number_points_type = nullptr;
PyTypeObject* by_sampling_distance_type = nullptr;
PyTypeObject* interpolation_method_type = nullptr;
PyTypeObject* elastic_band_method_type = nullptr;

namespace {

// The class name without the module ("trajex.") that tp_name holds.
const char* class_name(PyTypeObject* type) {
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot ? dot + 1 : type->tp_name;
}

PyObject* no_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", class_name(type));
    return nullptr;
}

void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Through setattr, never the type's dict itself; PyType_Modified drops what
// the interpreter's attribute cache may hold for the class.
bool set_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
    const int rc = PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value);
    PyType_Modified(type);
    return rc == 0;
}

// ---------------------------------------------------------------- ResamplingMethod

const ResamplingMethod& value_of(PyObject* obj) {
    return reinterpret_cast<ResamplingMethodObject*>(obj)->value;
}

PyObject* resampling_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, resampling_method_type))
        Py_RETURN_NOTIMPLEMENTED;
    const bool equal = value_of(a) == value_of(b);
    return PyBool_FromLong((op == Py_EQ) == equal);
}

template <auto Member>
PyObject* field_get(PyObject* self, void*) {
    const auto& v = value_of(self).*Member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, bool>)
        return PyBool_FromLong(v);
    else
        return to_python(v);
}

constexpr char resampling_name[] = "ResamplingMethod";
constexpr char by_number_points_name[] = "ResamplingMethod_ByNumberPoints";
constexpr char by_sampling_distance_name[] = "ResamplingMethod_BySamplingDistance";

// The variants' constructors and the static methods that make them; the
// constructors take every field, the static methods leave drop_last optional.
constexpr auto make_by_number_points = [](auto& v) {
    return ResamplingMethod::by_number_points(at<"number_points">(v));
};
constexpr auto make_by_sampling_distance = [](auto& v) {
    return ResamplingMethod::by_sampling_distance(at<"sampling_distance">(v), at<"drop_last">(v));
};

constexpr auto by_number_points_new = function(
    by_number_points_name, params(param<"number_points", uint64_t>()),
    make_by_number_points, "");
constexpr auto by_sampling_distance_new = function(
    by_sampling_distance_name,
    params(param<"sampling_distance", double>(), param<"drop_last", bool>()),
    make_by_sampling_distance, "");

constexpr auto by_number_points = function(
    "by_number_points", params(param<"number_points", uint64_t>()), make_by_number_points,
    "by_number_points(number_points)\n"
    "\n"
    "The path will be equidistantly resampled using the given number of points.\n"
    "\n"
    ":param number_points: Number of points\n"
    "\n"
    ":type number_points: int\n"
    "\n"
    ":returns: The resampling method\n"
    ":rtype: ResamplingMethod");
constexpr auto by_sampling_distance = function(
    "by_sampling_distance",
    params(param<"sampling_distance", double>(), param<"drop_last", bool>(defaults::drop_last)),
    make_by_sampling_distance,
    "by_sampling_distance(sampling_distance, drop_last=True)\n"
    "\n"
    "The path will be resampled using the given sampling_distance.\n"
    "The distance between the last and second last point will differ from sampling distance.\n"
    "Setting drop_last=True will omit the last point.\n"
    "\n"
    ":param sampling_distance: Sampling distance\n"
    ":param drop_last: Omits the last point when true.\n"
    "\n"
    ":type sampling_distance: float\n"
    ":type drop_last: bool\n"
    "\n"
    ":returns: The resampling method\n"
    ":rtype: ResamplingMethod");

PyType_Slot resampling_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_richcompare, reinterpret_cast<void*>(resampling_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, nullptr},
    {0, nullptr},
};

PyType_Spec resampling_spec = {"trajex.ResamplingMethod", sizeof(ResamplingMethodObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, resampling_slots};

// A variant class: its type, the base's attribute that names it, and its
// fields (constructor order, __match_args__, getters and pickled state).
struct Variant {
    PyTypeObject** type;
    const char* attribute;
    PyType_Spec spec;
    PyType_Slot slots[4];
    PyGetSetDef fields[3];
};

Variant variants[] = {
    {&by_number_points_type, "ByNumberPoints",
     {"trajex.ResamplingMethod_ByNumberPoints", sizeof(ResamplingMethodObject), 0,
      Py_TPFLAGS_DEFAULT, nullptr},
     {{Py_tp_new, reinterpret_cast<void*>(
                      constructor_entry<by_number_points_name, by_number_points_new>)},
      {Py_tp_getset, nullptr},
      {Py_tp_doc, nullptr},
      {0, nullptr}},
     {{"number_points", field_get<&ResamplingMethod::number_points>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr}}},
    {&by_sampling_distance_type, "BySamplingDistance",
     {"trajex.ResamplingMethod_BySamplingDistance", sizeof(ResamplingMethodObject), 0,
      Py_TPFLAGS_DEFAULT, nullptr},
     {{Py_tp_new, reinterpret_cast<void*>(
                      constructor_entry<by_sampling_distance_name, by_sampling_distance_new>)},
      {Py_tp_getset, nullptr},
      {Py_tp_doc, nullptr},
      {0, nullptr}},
     {{"sampling_distance", field_get<&ResamplingMethod::sampling_distance>, nullptr, nullptr,
       nullptr},
      {"drop_last", field_get<&ResamplingMethod::drop_last>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr}}},
};

Variant* variant_of(PyTypeObject* type) {
    for (Variant& v : variants)
        if (*v.type == type) return &v;
    return nullptr;
}

// The tuple of a variant's field names, or of its field values.
PyObject* field_tuple(const Variant& v, PyObject* self) {
    Py_ssize_t n = 0;
    while (v.fields[n].name) ++n;
    PyObject* out = PyTuple_New(n);
    for (Py_ssize_t i = 0; out && i < n; ++i) {
        PyObject* item = self ? v.fields[i].get(self, nullptr) : PyUnicode_FromString(v.fields[i].name);
        if (!item) Py_CLEAR(out);
        else PyTuple_SET_ITEM(out, i, item);
    }
    return out;
}

// The class has no docstring, only its text signature, and matches by its fields.
PyTypeObject* make_variant(Variant& v, const char* doc) {
    v.slots[1].pfunc = v.fields;
    v.slots[2].pfunc = const_cast<char*>(doc);
    v.spec.slots = v.slots;
    PyObject* bases = PyTuple_Pack(1, reinterpret_cast<PyObject*>(resampling_method_type));
    if (!bases) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&v.spec, bases));
    Py_DECREF(bases);
    if (!type) return nullptr;
    PyObject* match_args = field_tuple(v, nullptr);
    // The attribute path from the module, so that pickle finds the class by name.
    PyObject* qualname = PyUnicode_FromFormat("ResamplingMethod.%s", v.attribute);
    const bool ok = match_args && qualname && set_class_attribute(type, "__doc__", Py_None) &&
                    set_class_attribute(type, "__match_args__", match_args) &&
                    set_class_attribute(type, "__qualname__", qualname);
    Py_XDECREF(match_args);
    Py_XDECREF(qualname);
    if (!ok) Py_CLEAR(type);
    return type;
}

PyObject* restore_variant(const char* kind, PyObject* state) {
    PyTypeObject* type = nullptr;
    for (const Variant& v : variants)
        if (std::strcmp(kind, class_name(*v.type)) == 0) type = *v.type;
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be a tuple, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    PyObject* value = PyObject_Call(reinterpret_cast<PyObject*>(type), state, nullptr);
    if (!value && PyErr_ExceptionMatches(PyExc_OverflowError)) {
        // Only a tampered state holds a count out of range.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s state %R holds a value out of range", kind, state);
    }
    return value;
}

// ---------------------------------------------------------------- enumerations

// An enumeration: its members in value order; each member is one object,
// made with the class and kept for the process.
template <size_t N>
struct Enumeration {
    PyTypeObject** type;
    PyType_Spec spec;
    const char* members[N];
    PyObject* objects[N];
    std::string reprs[N];
    static constexpr size_t count = N;
};

int enum_value(PyObject* obj) { return reinterpret_cast<EnumObject*>(obj)->value; }

PyObject* enum_repr(PyObject* self);
PyObject* enum_int(PyObject* self) { return PyLong_FromLong(enum_value(self)); }

PyObject* enum_richcompare(PyObject* a, PyObject* b, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    long long other;
    if (PyObject_TypeCheck(b, Py_TYPE(a))) {
        other = enum_value(b);
    } else {
        // Integers compare by value, the way an int converts (not a float).
        if (!PyIndex_Check(b)) Py_RETURN_NOTIMPLEMENTED;
        PyObject* index = PyNumber_Index(b);
        if (!index) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        int overflow = 0;
        other = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow || (other == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
    }
    const bool equal = other == enum_value(a);
    return PyBool_FromLong((op == Py_EQ) == equal);
}

PyMethodDef enum_methods[] = {
    {"__reduce__", option_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot enum_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(enum_repr)},
    {Py_nb_int, reinterpret_cast<void*>(enum_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, enum_methods},
    {0, nullptr},
};

Enumeration<2> interpolation = {
    &interpolation_method_type,
    {"trajex.InterpolationMethod", sizeof(EnumObject), 0, Py_TPFLAGS_DEFAULT, enum_slots},
    {"Cubic", "Linear"}, {}, {}};
Enumeration<2> elastic_band = {
    &elastic_band_method_type,
    {"trajex.ElasticBandMethod", sizeof(EnumObject), 0, Py_TPFLAGS_DEFAULT, enum_slots},
    {"SquareBounds", "OrthogonalBounds"}, {}, {}};

// Calls f(enumeration) on the enumeration whose class is `type`.
template <class F>
auto with_enumeration(PyTypeObject* type, F&& f) {
    return type == interpolation_method_type ? f(interpolation) : f(elastic_band);
}

PyObject* enum_repr(PyObject* self) {
    return with_enumeration(Py_TYPE(self), [&](auto& e) {
        return PyUnicode_FromString(e.reprs[enum_value(self)].c_str());
    });
}

template <size_t N>
PyTypeObject* make_enum(Enumeration<N>& e) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&e.spec));
    if (!type) return nullptr;
    for (size_t i = 0; i < N; ++i) {
        e.reprs[i] = class_name(type);
        e.reprs[i] += '.';
        e.reprs[i] += e.members[i];
        PyObject* obj = type->tp_alloc(type, 0);
        if (!obj) {
            Py_DECREF(type);
            return nullptr;
        }
        reinterpret_cast<EnumObject*>(obj)->value = static_cast<int>(i);
        if (!set_class_attribute(type, e.members[i], obj)) {
            Py_DECREF(obj);
            Py_DECREF(type);
            return nullptr;
        }
        e.objects[i] = obj;  // kept for the life of the process
    }
    return type;
}

template <size_t N>
PyObject* restore_member(Enumeration<N>& e, const char* kind, PyObject* state) {
    if (!PyLong_CheckExact(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be an int, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(state, &overflow);
    if (overflow || v < 0 || v >= static_cast<long long>(N)) {
        PyErr_Format(PyExc_ValueError, "%s has no member %R", kind, state);
        return nullptr;
    }
    return Py_NewRef(e.objects[v]);
}

PyObject* restore_interpolation(const char* kind, PyObject* state) {
    return restore_member(interpolation, kind, state);
}
PyObject* restore_elastic_band(const char* kind, PyObject* state) {
    return restore_member(elastic_band, kind, state);
}

}  // namespace

const PickleKind option_pickle_kinds[5] = {
    {"ResamplingMethod_ByNumberPoints", restore_variant},
    {"ResamplingMethod_BySamplingDistance", restore_variant},
    {"InterpolationMethod", restore_interpolation},
    {"ElasticBandMethod", restore_elastic_band},
    {nullptr, nullptr},
};

PyObject* option_reduce(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        PyTypeObject* type = Py_TYPE(self);
        if (const Variant* v = variant_of(type))
            return reduce_value(class_name(type), field_tuple(*v, self));
        return reduce_value(class_name(type), enum_int(self));
    });
}

PyObject* new_resampling_method(const ResamplingMethod& value) {
    PyTypeObject* type = value.tag == ResamplingMethod::Tag::ByNumberPoints
                             ? by_number_points_type
                             : by_sampling_distance_type;
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    reinterpret_cast<ResamplingMethodObject*>(obj)->value = value;
    return obj;
}

PyTypeObject* create_resampling_method_type() {
    if (resampling_method_type) return resampling_method_type;
    resampling_slots[4].pfunc = static_table<resampling_name>(
        RowList<by_number_points, by_sampling_distance>{},
        {{"__reduce__", option_reduce, METH_NOARGS, nullptr}});
    auto* base = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&resampling_spec));
    if (!base) return nullptr;
    resampling_method_type = base;
    const char* docs[] = {doc_of<by_number_points_new, false>(),
                          doc_of<by_sampling_distance_new, false>()};
    bool ok = true;
    for (size_t i = 0; ok && i < std::size(variants); ++i) {
        *variants[i].type = make_variant(variants[i], docs[i]);
        ok = *variants[i].type &&
             set_class_attribute(base, variants[i].attribute,
                                 reinterpret_cast<PyObject*>(*variants[i].type));
    }
    if (!ok) {
        for (Variant& v : variants) Py_CLEAR(*v.type);
        resampling_method_type = nullptr;
        Py_DECREF(base);
        return nullptr;
    }
    return base;
}

PyTypeObject* create_interpolation_method_type() {
    if (!interpolation_method_type) interpolation_method_type = make_enum(interpolation);
    return interpolation_method_type;
}

PyTypeObject* create_elastic_band_method_type() {
    if (!elastic_band_method_type) elastic_band_method_type = make_enum(elastic_band);
    return elastic_band_method_type;
}

PyObject* interpolation_method_object(InterpolationMethod m) {
    return interpolation.objects[static_cast<int>(m)];
}

PyObject* elastic_band_method_object(ElasticBandMethod m) {
    return elastic_band.objects[static_cast<int>(m)];
}

}  // namespace trajex::py
