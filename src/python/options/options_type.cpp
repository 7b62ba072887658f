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
#include "python/kit/type_description.h"

namespace trajex::py {

// Every option class's __reduce__, defined with the pickle kinds below.
PyObject* option_reduce(PyObject* self, PyObject*);

// These pointers are the state the whole program section shares: they are null until the create_
// functions fill them, and a filled pointer makes a later create call return the same class.
// new_resampling_method, the pickle restorers and the comparisons read them without a null check,
// so the classes have to be created before values are made or restored.
PyTypeObject* resampling_method_type = nullptr;
PyTypeObject* by_number_points_type = nullptr;
PyTypeObject* by_sampling_distance_type = nullptr;
PyTypeObject* interpolation_method_type = nullptr;
PyTypeObject* elastic_band_method_type = nullptr;

namespace {

// The class name without the module ("trajex.") that tp_name holds.
const char* class_name(PyTypeObject* type) {
    // Searching from the right keeps only the last component: "trajex.ElasticBandMethod" gives
    // "ElasticBandMethod". The result points into tp_name, so it is not freed and lasts as long as
    // the type does.
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot ? dot + 1 : type->tp_name;
}

// An instance of a heap type owns a reference to its type. The type is read before tp_free because
// self is gone afterwards, and released last because tp_free is reached through it. No destructor
// runs for the value stored in the object.
void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Through setattr, never the type's dict itself; PyType_Modified drops what
// the interpreter's attribute cache may hold for the class.
bool set_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
    // A false result leaves the Python exception from setattr in place for the caller to pass on.
    const int rc = PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value);
    PyType_Modified(type);
    return rc == 0;
}

// ---------------------------------------------------------------- ResamplingMethod

const ResamplingMethod& value_of(PyObject* obj) {
    // The cast is unchecked; callers must already know that obj is a ResamplingMethod or one of
    // its variants.
    return reinterpret_cast<ResamplingMethodObject*>(obj)->value;
}

// Testing b against the base class lets the two variants be compared with each other. Ordering
// operators and foreign types get NotImplemented, so Python tries the other operand or its
// default.
PyObject* resampling_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, resampling_method_type))
        Py_RETURN_NOTIMPLEMENTED;
    const bool equal = value_of(a) == value_of(b);
    // One expression serves both operators: for != on unequal values, (op == Py_EQ) is false and
    // equal is false, so the result is True.
    return PyBool_FromLong((op == Py_EQ) == equal);
}

// Member is a pointer to a data member, so one template yields a separate getter for each field.
// It does not look at the tag; a field is meaningful only because its getter is listed on the
// variant that uses it.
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
    // The names given to at<> are the same as those given to param<> in the descriptions that use
    // this lambda, so they have to be renamed together.
    return ResamplingMethod::by_number_points(at<"number_points">(v));
};
constexpr auto make_by_sampling_distance = [](auto& v) {
    return ResamplingMethod::by_sampling_distance(at<"sampling_distance">(v), at<"drop_last">(v));
};

// This description's name is also used as the variant's class name, through Constructor.name in
// VariantClass.
constexpr auto by_number_points_new = function(
    by_number_points_name, params(param<"number_points", uint64_t>()),
    make_by_number_points, "");
// drop_last has no default here, unlike in the static method below. Unpickling passes the full
// field tuple, so it can call this constructor directly.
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
// The default comes from defaults::drop_last, while the docstring spells out True; a change to the
// constant needs the text changed too.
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

// One row serves the base class and both enumerations. The variants list no methods and inherit it
// from ResamplingMethod.
constexpr auto reduce = no_args("__reduce__", option_reduce);

// Describes the base class for make_type. Py_TPFLAGS_BASETYPE is needed because the two variants
// are created as its subclasses. They list neither comparison nor hash and so take both from here;
// the hash slot makes instances unhashable, although they compare by value.
struct ResamplingMethodClass {
    static constexpr const char* name = resampling_name;
    static constexpr const char* qualified = "trajex.ResamplingMethod";
    using Layout = ResamplingMethodObject;
    static constexpr unsigned flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    using Methods = RowList<by_number_points, by_sampling_distance, reduce>;
    using Properties = RowList<>;
    static std::vector<PyType_Slot> slots() {
        return {{Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
                {Py_tp_richcompare, reinterpret_cast<void*>(resampling_richcompare)},
                {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)}};
    }
};

// These getter objects are used twice: as property rows of the variant classes and, by address, as
// the field lists in the Variant records below.
constexpr Getter number_points_field{"number_points", field_get<&ResamplingMethod::number_points>, nullptr};
constexpr Getter sampling_distance_field{"sampling_distance", field_get<&ResamplingMethod::sampling_distance>,
                                         nullptr};
constexpr Getter drop_last_field{"drop_last", field_get<&ResamplingMethod::drop_last>, nullptr};

// A variant: its type, the base's attribute that names it, and its fields
// (constructor order, __match_args__, getters and pickled state).
struct Variant {
    // The address of the global pointer, not its value, because the class does not exist yet when
    // these records are initialized.
    PyTypeObject** type;
    const char* attribute;
    // A variant with one field leaves the second entry null, so loops must stop at field_count.
    const Getter* fields[2];
    size_t field_count;
};

Variant by_number_points_variant{&by_number_points_type, "ByNumberPoints", {&number_points_field}, 1};
Variant by_sampling_distance_variant{&by_sampling_distance_type, "BySamplingDistance",
                                     {&sampling_distance_field, &drop_last_field}, 2};
Variant* const variants[] = {&by_number_points_variant, &by_sampling_distance_variant};

// Matches the exact type, with no walk up the bases. Null therefore means that the type is not a
// variant, which option_reduce takes to mean an enumeration.
Variant* variant_of(PyTypeObject* type) {
    for (Variant* v : variants)
        if (*v->type == type) return v;
    return nullptr;
}

// The tuple of a variant's field names, or of its field values.
PyObject* field_tuple(const Variant& v, PyObject* self) {
    // A null self asks for names, otherwise for values. For a method with distance 0.5 and
    // drop_last true, the results are ("sampling_distance", "drop_last") and (0.5, True). The
    // caller owns the new tuple, or gets null with an exception set.
    PyObject* out = PyTuple_New(static_cast<Py_ssize_t>(v.field_count));
    for (size_t i = 0; out && i < v.field_count; ++i) {
        const Getter& field = *v.fields[i];
        PyObject* item = self ? field.get(self, nullptr) : PyUnicode_FromString(field.name);
        // Clearing out also ends the loop through its condition. On success PyTuple_SET_ITEM takes
        // over the reference to item, so it is not released here.
        if (!item) Py_CLEAR(out);
        else PyTuple_SET_ITEM(out, static_cast<Py_ssize_t>(i), item);
    }
    return out;
}

// A variant class, a subclass of ResamplingMethod made from every field. It
// has no docstring, only its constructor's text signature, and matches by
// its fields.
template <const auto& V, const char* Qualified, const auto& Constructor, const auto&... Fields>
struct VariantClass {
    static constexpr const char* name = Constructor.name;
    static constexpr const char* qualified = Qualified;
    using Layout = ResamplingMethodObject;
    static constexpr unsigned flags = Py_TPFLAGS_DEFAULT;
    static constexpr const auto& constructor = Constructor;
    using Methods = RowList<>;
    using Properties = RowList<Fields...>;
    // Listed explicitly because PyType_FromSpec gives a heap type without a dealloc slot its own
    // generic one.
    static std::vector<PyType_Slot> slots() { return {{Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)}}; }
    static bool finish(PyTypeObject* type) {
        // The names follow constructor order, so a positional class pattern such as
        // BySamplingDistance(d, last) binds d to sampling_distance and last to drop_last.
        PyObject* match_args = field_tuple(V, nullptr);
        // The attribute path from the module, so that pickle finds the class by name.
        PyObject* qualname = PyUnicode_FromFormat("ResamplingMethod.%s", V.attribute);
        // Setting __qualname__ leaves tp_name alone, so class_name still yields the underscored
        // name that serves as the pickle kind. The chain stops at the first failure, and setattr
        // holds its own references, so both locals are released either way.
        const bool ok = match_args && qualname && set_class_attribute(type, "__doc__", Py_None) &&
                        set_class_attribute(type, "__match_args__", match_args) &&
                        set_class_attribute(type, "__qualname__", qualname);
        Py_XDECREF(match_args);
        Py_XDECREF(qualname);
        return ok;
    }
};

constexpr char by_number_points_qualified[] = "trajex.ResamplingMethod_ByNumberPoints";
constexpr char by_sampling_distance_qualified[] = "trajex.ResamplingMethod_BySamplingDistance";
using ByNumberPointsClass =
    VariantClass<by_number_points_variant, by_number_points_qualified, by_number_points_new, number_points_field>;
using BySamplingDistanceClass = VariantClass<by_sampling_distance_variant, by_sampling_distance_qualified,
                                             by_sampling_distance_new, sampling_distance_field, drop_last_field>;

// Finds the class whose short name equals kind, then calls it with the state as positional
// arguments, so a restored value passes the same argument checks as a newly constructed one. kind
// must name one of the two variants, because type stays null otherwise.
PyObject* restore_variant(const char* kind, PyObject* state) {
    PyTypeObject* type = nullptr;
    for (const Variant* v : variants)
        if (std::strcmp(kind, class_name(*v->type)) == 0) type = *v->type;
    // PyObject_Call requires a tuple of arguments, so another state type is refused before the
    // call.
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be a tuple, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    PyObject* value = PyObject_Call(reinterpret_cast<PyObject*>(type), state, nullptr);
    // Only OverflowError is turned into ValueError; other constructor errors reach the caller
    // unchanged.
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
    // Indirect for the same reason as in Variant: the global is still null when the enumeration
    // object is initialized.
    PyTypeObject** type;
    const char* members[N];
    // Indexed by member value. The entries are null until EnumClass::finish fills them, and each
    // then holds an owned reference.
    PyObject* objects[N];
    std::string reprs[N];
    static constexpr size_t count = N;
};

// An unchecked cast; obj must be an enumeration member. The result is used directly as an index
// into reprs.
int enum_value(PyObject* obj) { return reinterpret_cast<EnumObject*>(obj)->value; }

PyObject* enum_repr(PyObject* self);
PyObject* enum_int(PyObject* self) { return PyLong_FromLong(enum_value(self)); }

// Equality accepts a member of the same class or anything with __index__. A member of the other
// enumeration offers only __int__, so it ends in NotImplemented: InterpolationMethod.Cubic and
// ElasticBandMethod.SquareBounds are both 0 and still compare unequal.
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
            // A failing __index__ must not escape from a comparison, so the error is dropped
            // before NotImplemented is returned.
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        int overflow = 0;
        other = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        // -1 is both a legitimate value and the error marker, hence the PyErr_Occurred test. An
        // integer such as 2**70 sets overflow and cannot equal a member.
        if (overflow || (other == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
    }
    const bool equal = other == enum_value(a);
    return PyBool_FromLong((op == Py_EQ) == equal);
}

constexpr char interpolation_qualified[] = "trajex.InterpolationMethod";
constexpr char elastic_band_qualified[] = "trajex.ElasticBandMethod";
// Position is value: Cubic is 0 and Linear is 1. Pickles carry these integers and
// interpolation_method_object indexes by the C++ enumerator, so reordering the names would change
// what both refer to.
Enumeration<2> interpolation = {
    &interpolation_method_type,
    {"Cubic", "Linear"}, {}, {}};
Enumeration<2> elastic_band = {
    &elastic_band_method_type,
    {"SquareBounds", "OrthogonalBounds"}, {}, {}};

// Calls f(enumeration) on the enumeration whose class is `type`.
template <class F>
auto with_enumeration(PyTypeObject* type, F&& f) {
    // A type other than InterpolationMethod is taken to be ElasticBandMethod, so callers may pass
    // only these two classes. The exact comparison is enough because neither class can be
    // subclassed.
    return type == interpolation_method_type ? f(interpolation) : f(elastic_band);
}

PyObject* enum_repr(PyObject* self) {
    // The text was built once in EnumClass::finish, for example "InterpolationMethod.Linear" for
    // value 1.
    return with_enumeration(Py_TYPE(self), [&](auto& e) {
        return PyUnicode_FromString(e.reprs[enum_value(self)].c_str());
    });
}

// An enumeration class: no constructor, its members made with it.
template <auto& E, const char* Qualified>
struct EnumClass {
    static constexpr const char* name = Qualified;
    static constexpr const char* qualified = Qualified;
    using Layout = EnumObject;
    static constexpr unsigned flags = Py_TPFLAGS_DEFAULT;
    using Methods = RowList<reduce>;
    using Properties = RowList<>;
    static std::vector<PyType_Slot> slots() {
        return {{Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
                {Py_tp_repr, reinterpret_cast<void*>(enum_repr)},
                {Py_nb_int, reinterpret_cast<void*>(enum_int)},
                {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare)},
                {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)}};
    }
    // Fills the enumeration while its class is being made: for each name it builds the repr text,
    // allocates the member and publishes it as a class attribute. A false result leaves the
    // exception set.
    static bool finish(PyTypeObject* type) {
        for (size_t i = 0; i < std::size(E.members); ++i) {
            E.reprs[i] = class_name(type);
            E.reprs[i] += '.';
            E.reprs[i] += E.members[i];
            // Members are allocated directly, since the class offers no constructor to call.
            PyObject* obj = type->tp_alloc(type, 0);
            if (!obj) return false;
            reinterpret_cast<EnumObject*>(obj)->value = static_cast<int>(i);
            // The attribute takes its own reference; the one from tp_alloc then passes to
            // E.objects, or is dropped here on failure.
            if (!set_class_attribute(type, E.members[i], obj)) {
                Py_DECREF(obj);
                return false;
            }
            E.objects[i] = obj;  // kept for the life of the process
        }
        return true;
    }
};

template <size_t N>
PyObject* restore_member(Enumeration<N>& e, const char* kind, PyObject* state) {
    // The exact check also refuses bool, which is a subclass of int, so True is not read as member
    // 1.
    if (!PyLong_CheckExact(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be an int, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(state, &overflow);
    // With two members, 0 and 1 pass while -1, 2 and integers too large for long long raise
    // ValueError. The index below depends on this test.
    if (overflow || v < 0 || v >= static_cast<long long>(N)) {
        PyErr_Format(PyExc_ValueError, "%s has no member %R", kind, state);
        return nullptr;
    }
    // Returns the existing member rather than a copy, so identity tests with "is" still hold after
    // unpickling.
    return Py_NewRef(e.objects[v]);
}

// The kind table stores plain function pointers, so each enumeration needs a function that binds
// its own object.
PyObject* restore_interpolation(const char* kind, PyObject* state) {
    return restore_member(interpolation, kind, state);
}
PyObject* restore_elastic_band(const char* kind, PyObject* state) {
    return restore_member(elastic_band, kind, state);
}

}  // namespace

// The names must equal what class_name gives for each class, because option_reduce writes that
// name as the kind. The null row marks the end, and the array size counts it.
const PickleKind option_pickle_kinds[5] = {
    {"ResamplingMethod_ByNumberPoints", restore_variant},
    {"ResamplingMethod_BySamplingDistance", restore_variant},
    {"InterpolationMethod", restore_interpolation},
    {"ElasticBandMethod", restore_elastic_band},
    {nullptr, nullptr},
};

// by_number_points(10) reduces to the kind "ResamplingMethod_ByNumberPoints" with state (10,);
// ElasticBandMethod.OrthogonalBounds reduces to its class name with state 1.
PyObject* option_reduce(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        PyTypeObject* type = Py_TYPE(self);
        if (const Variant* v = variant_of(type))
            return reduce_value(class_name(type), field_tuple(*v, self));
        return reduce_value(class_name(type), enum_int(self));
    });
}

// Wraps a C++ value in the variant class its tag selects, without going through the Python
// constructor. A tag other than ByNumberPoints selects BySamplingDistance. The caller owns the
// result.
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
    PyTypeObject* base = make_type<ResamplingMethodClass>();
    if (!base) return nullptr;
    // Published before the variants exist, so a failure further down has to reset it.
    resampling_method_type = base;
    by_number_points_type = make_type<ByNumberPointsClass>(base);
    // The second variant is attempted only after the first succeeded, so no further Python calls
    // run with an exception pending.
    by_sampling_distance_type = by_number_points_type ? make_type<BySamplingDistanceClass>(base) : nullptr;
    bool ok = by_sampling_distance_type;
    // ok is tested first, so a null variant type is never passed to setattr. These attributes make
    // the path ResamplingMethod.ByNumberPoints, set as __qualname__, resolve.
    for (const Variant* v : variants)
        ok = ok && set_class_attribute(base, v->attribute, reinterpret_cast<PyObject*>(*v->type));
    // Undoes everything, including the pointers, so that a later call starts afresh instead of
    // returning a half-built class. Py_CLEAR accepts variants that were never made.
    if (!ok) {
        for (Variant* v : variants) Py_CLEAR(*v->type);
        resampling_method_type = nullptr;
        Py_DECREF(base);
        return nullptr;
    }
    return base;
}

PyTypeObject* create_interpolation_method_type() {
    // A failed make_type leaves the pointer null, so the next call tries again.
    if (!interpolation_method_type) interpolation_method_type = make_type<EnumClass<interpolation, interpolation_qualified>>();
    return interpolation_method_type;
}

PyTypeObject* create_elastic_band_method_type() {
    if (!elastic_band_method_type) elastic_band_method_type = make_type<EnumClass<elastic_band, elastic_band_qualified>>();
    return elastic_band_method_type;
}

// Returns the shared member without taking a new reference. The result is null until
// create_interpolation_method_type has succeeded.
PyObject* interpolation_method_object(InterpolationMethod m) {
    return interpolation.objects[static_cast<int>(m)];
}

// Borrowed in the same way, and dependent on create_elastic_band_method_type.
PyObject* elastic_band_method_object(ElasticBandMethod m) {
    return elastic_band.objects[static_cast<int>(m)];
}

}  // namespace trajex::py
