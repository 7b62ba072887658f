// The option classes: ResamplingMethod with its two variant classes, and the
// enumerations InterpolationMethod and ElasticBandMethod.
#include "python/kit.h"

namespace trajex::py {

// Exposes the resampling options and two enumerations to Python through hand-written slot, method
// and getter tables. The create_ functions turn those tables into heap types once, store them in
// these pointers and return the stored type on later calls. Constructors and static methods parse
// their arguments against a signature, build a C++ ResamplingMethod, and hand it to
// new_resampling_method, which picks the Python class from the tag. Enumeration members are made
// together with their class and then shared. The create_ functions must therefore succeed before
// values are wrapped or members looked up.
PyTypeObject* resampling_method_type = nullptr;
PyTypeObject* by_number_points_type = nullptr;
PyTypeObject* by_sampling_distance_type = nullptr;
PyTypeObject* interpolation_method_type = nullptr;
PyTypeObject* elastic_band_method_type = nullptr;

namespace {

// Indexed by the integer value of the member; the entries are null until make_enum stores the
// objects, whose references are then held here.
PyObject* interpolation_objects[2] = {};
PyObject* elastic_band_objects[2] = {};

// Takes the tp_new arguments only to match that slot's shape; the result is always null with a
// TypeError set.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*, const char* name) {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", name);
    return nullptr;
}

// A tp_new slot has no room for an extra argument, so the class name is bound at compile time,
// giving one function per class. Without such a slot these types would inherit object's tp_new and
// could be instantiated from Python.
template <const char* Name>
PyObject* no_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return no_constructor(type, args, kwargs, Name);
}

// Named arrays rather than literals, because a string literal cannot be a template argument for
// no_new.
constexpr char resampling_name[] = "ResamplingMethod";
constexpr char interpolation_name[] = "InterpolationMethod";
constexpr char elastic_band_name[] = "ElasticBandMethod";

// The type pointer is saved first because self is invalid after tp_free. The final decref gives
// back the reference that an instance of a heap type holds on its type.
void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// ---------------------------------------------------------------- ResamplingMethod

const ResamplingMethod& value_of(PyObject* obj) {
    // No type check is made, so obj must be known to have the ResamplingMethodObject layout.
    return reinterpret_cast<ResamplingMethodObject*>(obj)->value;
}

// Only == and != are answered, and only when b is a ResamplingMethod or a variant of it; other
// cases return NotImplemented so that Python can try the reflected operation.
PyObject* resampling_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, resampling_method_type))
        Py_RETURN_NOTIMPLEMENTED;
    const bool equal = value_of(a) == value_of(b);
    // For != the left side is false, so the result is True exactly when equal is false.
    return PyBool_FromLong((op == Py_EQ) == equal);
}

// The getters read their field without checking the tag. They rely on being listed only in the
// getset table of the variant that carries the field.
PyObject* number_points_get(PyObject* self, void*) {
    return to_python(value_of(self).number_points);
}
PyObject* sampling_distance_get(PyObject* self, void*) {
    return to_python(value_of(self).sampling_distance);
}
PyObject* drop_last_get(PyObject* self, void*) {
    return PyBool_FromLong(value_of(self).drop_last);
}

// The variant classes' constructors take every field; the static methods
// leave drop_last optional.
constexpr Param number_points_params[] = {{"number_points"}};
// No default for drop_last: the constructor demands both fields.
constexpr Param distance_fields[] = {{"sampling_distance"}, {"drop_last"}};
// The same parameters in the same order, but drop_last may be omitted. Because the positions
// agree, make_by_sampling_distance can serve both signatures.
constexpr Param distance_params[] = {{"sampling_distance"}, {"drop_last", defaults::drop_last}};
constexpr Signature by_number_points_new_sig =
    signature("__new__", "ResamplingMethod_ByNumberPoints", number_points_params);
constexpr Signature by_sampling_distance_new_sig =
    signature("__new__", "ResamplingMethod_BySamplingDistance", distance_fields);
constexpr Signature by_number_points_sig =
    signature("by_number_points", "ResamplingMethod", number_points_params);
constexpr Signature by_sampling_distance_sig =
    signature("by_sampling_distance", "ResamplingMethod", distance_params);

// Shared by the constructor and the static method, which differ only in how their arguments
// arrive. The argument is fetched by its position in number_points_params.
PyObject* make_by_number_points(Arguments& a) {
    uint64_t n = 0;
    if (!a.get(0, n)) return nullptr;
    return new_resampling_method(ResamplingMethod::by_number_points(n));
}

PyObject* make_by_sampling_distance(Arguments& a) {
    double d = 0.0;
    bool drop_last{};
    // Positions 0 and 1 follow distance_fields and distance_params. The second conversion is
    // skipped when the first fails, so the first error is the one reported.
    if (!a.get(0, d) || !a.get(1, drop_last)) return nullptr;
    return new_resampling_method(ResamplingMethod::by_sampling_distance(d, drop_last));
}

// The requested type is ignored, because new_resampling_method chooses the class from the tag.
// That gives the right class since the variants cannot be subclassed.
PyObject* by_number_points_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        Arguments a(by_number_points_new_sig);
        if (!a.match_tuple(args, kwargs)) return nullptr;
        return make_by_number_points(a);
    });
}

// Constructors receive a tuple and a dict, hence match_tuple; the static methods below receive a
// plain array with a count and keyword names, hence match.
PyObject* by_sampling_distance_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        Arguments a(by_sampling_distance_new_sig);
        if (!a.match_tuple(args, kwargs)) return nullptr;
        return make_by_sampling_distance(a);
    });
}

// As a static method it gets no useful first argument. The array convention here must agree with
// METH_FASTCALL | METH_KEYWORDS in the method table.
PyObject* by_number_points(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&]() -> PyObject* {
        Arguments a(by_number_points_sig);
        if (!a.match(args, n, kw)) return nullptr;
        return make_by_number_points(a);
    });
}

PyObject* by_sampling_distance(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&]() -> PyObject* {
        Arguments a(by_sampling_distance_sig);
        if (!a.match(args, n, kw)) return nullptr;
        return make_by_sampling_distance(a);
    });
}

// The flags tell the interpreter the real signature behind each cast; the detour through void
// (*)() keeps compilers from warning about mismatched function types. In the docstrings, the part
// up to "--" and the blank line becomes __text_signature__, and only the rest appears as __doc__.
PyMethodDef resampling_methods[] = {
    {"by_number_points", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(by_number_points)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "by_number_points(number_points)\n--\n\n"
     "by_number_points(number_points)\n"
     "\n"
     "The path will be equidistantly resampled using the given number of points.\n"
     "\n"
     ":param number_points: Number of points\n"
     "\n"
     ":type number_points: int\n"
     "\n"
     ":returns: The resampling method\n"
     ":rtype: ResamplingMethod"},
    {"by_sampling_distance",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(by_sampling_distance)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "by_sampling_distance(sampling_distance, drop_last=True)\n--\n\n"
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
     ":rtype: ResamplingMethod"},
    {"__reduce__", option_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The base class refuses construction, so instances come from the variants or the static methods.
// Equality is by value, and the hash slot makes instances unhashable.
PyType_Slot resampling_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_new<resampling_name>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_richcompare, reinterpret_cast<void*>(resampling_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, resampling_methods},
    {0, nullptr},
};

// Python takes __module__ from the part of the name before the last dot, here "builtins".
// Py_TPFLAGS_BASETYPE is required because make_variant derives both variants from this type.
PyType_Spec resampling_spec = {"builtins.ResamplingMethod", sizeof(ResamplingMethodObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, resampling_slots};

// The null setter makes the attribute read-only, and the all-null row ends the table.
PyGetSetDef by_number_points_getset[] = {
    {"number_points", number_points_get, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef by_sampling_distance_getset[] = {
    {"sampling_distance", sampling_distance_get, nullptr, nullptr, nullptr},
    {"drop_last", drop_last_get, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Supplies its own tp_new, since it would otherwise inherit the base's refusal. Comparison, the
// hash refusal and __reduce__ are not listed because they come from the base. The doc text holds
// nothing but a signature, which is why make_variant clears __doc__ afterwards.
PyType_Slot by_number_points_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(by_number_points_new)},
    {Py_tp_getset, by_number_points_getset},
    {Py_tp_doc, const_cast<char*>("ResamplingMethod_ByNumberPoints(number_points)\n--\n\n")},
    {0, nullptr},
};

// The signature text shows drop_last without a default, in agreement with distance_fields.
PyType_Slot by_sampling_distance_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(by_sampling_distance_new)},
    {Py_tp_getset, by_sampling_distance_getset},
    {Py_tp_doc, const_cast<char*>(
                    "ResamplingMethod_BySamplingDistance(sampling_distance, drop_last)\n--\n\n")},
    {0, nullptr},
};

// The size equals the base's because a variant adds no storage of its own. Leaving out
// Py_TPFLAGS_BASETYPE prevents subclassing, which the constructors rely on when they ignore their
// type argument.
PyType_Spec by_number_points_spec = {"builtins.ResamplingMethod_ByNumberPoints",
                                     sizeof(ResamplingMethodObject), 0, Py_TPFLAGS_DEFAULT,
                                     by_number_points_slots};

PyType_Spec by_sampling_distance_spec = {"builtins.ResamplingMethod_BySamplingDistance",
                                         sizeof(ResamplingMethodObject), 0, Py_TPFLAGS_DEFAULT,
                                         by_sampling_distance_slots};

// Through setattr, never the type's dict itself; PyType_Modified drops what
// the interpreter's attribute cache may hold for the class.
bool set_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
    // On failure the exception from setattr stays set, and callers only clean up and return.
    const int rc = PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value);
    PyType_Modified(type);
    return rc == 0;
}

// A class whose documentation holds only its signature has no docstring.
bool clear_doc(PyTypeObject* type) { return set_class_attribute(type, "__doc__", Py_None); }

// Reads the base from the global, so resampling_method_type must be set before this is called.
// match_args stays owned by the caller; the class attribute keeps its own reference.
PyTypeObject* make_variant(PyType_Spec* spec, PyObject* match_args) {
    PyObject* bases = PyTuple_Pack(1, reinterpret_cast<PyObject*>(resampling_method_type));
    if (!bases) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(spec, bases));
    // The new type holds its own reference to the bases, so the tuple can go before the result is
    // even checked.
    Py_DECREF(bases);
    if (!type) return nullptr;
    // A type without its attributes is released rather than returned, so the caller sees either a
    // complete class or null.
    if (!clear_doc(type) || !set_class_attribute(type, "__match_args__", match_args)) {
        Py_DECREF(type);
        return nullptr;
    }
    return type;
}

// ---------------------------------------------------------------- enumerations

const char* const interpolation_reprs[2] = {"InterpolationMethod.Cubic", "InterpolationMethod.Linear"};
// Indexed by member value, so the order has to match the names in create_elastic_band_method_type:
// value 1 is OrthogonalBounds in both.
const char* const elastic_band_reprs[2] = {"ElasticBandMethod.SquareBounds",
                                           "ElasticBandMethod.OrthogonalBounds"};

// Unchecked; obj must be an enumeration member. The repr functions use the result directly as an
// array index.
int enum_value(PyObject* obj) { return reinterpret_cast<EnumObject*>(obj)->value; }

PyObject* interpolation_repr(PyObject* self) {
    return PyUnicode_FromString(interpolation_reprs[enum_value(self)]);
}
PyObject* elastic_band_repr(PyObject* self) {
    return PyUnicode_FromString(elastic_band_reprs[enum_value(self)]);
}

PyObject* enum_int(PyObject* self) { return PyLong_FromLong(enum_value(self)); }

// Compares with members of the same class and with objects that have __index__. Members of the
// other enumeration have only __int__, so equal integers in different enumerations do not compare
// equal.
PyObject* enum_richcompare(PyObject* a, PyObject* b, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    long long other;
    if (PyObject_TypeCheck(b, Py_TYPE(a))) {
        other = enum_value(b);
    } else {
        // Integers compare by value, the way an int converts (not a float).
        if (!PyIndex_Check(b)) Py_RETURN_NOTIMPLEMENTED;
        // Converts through __index__, so True counts as 1, while 1.0 has already been turned away
        // by PyIndex_Check.
        PyObject* index = PyNumber_Index(b);
        if (!index) {
            // The comparison answers NotImplemented instead of raising, so the pending exception
            // has to be cleared first.
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        int overflow = 0;
        other = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        // A plain -1 is valid and merely unequal to the members; it counts as an error only when
        // an exception is set. Values beyond long long set overflow and cannot match either.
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

// nb_int is provided without nb_index: int(member) works, but a member cannot be used as a
// sequence index, and enum_richcompare depends on that to keep the two enumerations apart.
PyType_Slot interpolation_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_new<interpolation_name>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(interpolation_repr)},
    {Py_nb_int, reinterpret_cast<void*>(enum_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, enum_methods},
    {0, nullptr},
};

// Differs from the interpolation table only in the constructor refusal and the repr, which carry
// the class's own names.
PyType_Slot elastic_band_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_new<elastic_band_name>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plain_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(elastic_band_repr)},
    {Py_nb_int, reinterpret_cast<void*>(enum_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(enum_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_methods, enum_methods},
    {0, nullptr},
};

PyType_Spec interpolation_spec = {"builtins.InterpolationMethod", sizeof(EnumObject), 0,
                                  Py_TPFLAGS_DEFAULT, interpolation_slots};
PyType_Spec elastic_band_spec = {"builtins.ElasticBandMethod", sizeof(EnumObject), 0,
                                 Py_TPFLAGS_DEFAULT, elastic_band_slots};

// Creates the class and its two members, numbering them by their position in names. The caller's
// objects array receives the references, and the returned type is a new reference.
PyTypeObject* make_enum(PyType_Spec* spec, const char* const names[2], PyObject* objects[2]) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
    if (!type) return nullptr;
    for (int i = 0; i < 2; ++i) {
        // Allocates directly, because calling the class would run no_new and raise.
        PyObject* obj = type->tp_alloc(type, 0);
        if (!obj) {
            Py_DECREF(type);
            return nullptr;
        }
        reinterpret_cast<EnumObject*>(obj)->value = i;
        // setattr takes its own reference, so obj is still owned here: released on failure,
        // otherwise handed to objects.
        if (!set_class_attribute(type, names[i], obj)) {
            Py_DECREF(obj);
            Py_DECREF(type);
            return nullptr;
        }
        objects[i] = obj;  // kept for the life of the process
    }
    return type;
}

}  // namespace

// Bypasses tp_new, so it also works as the last step of the constructors themselves. A tag other
// than ByNumberPoints leads to the BySamplingDistance class. The result is a new reference, or
// null if allocation fails.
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
    auto* base = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&resampling_spec));
    if (!base) return nullptr;
    // Has to happen before make_variant runs, which reads the base class from this global.
    resampling_method_type = base;
    // The parentheses in the format make a one-element tuple; a bare "s" would give a string. The
    // order of names is the order in which positional patterns bind.
    PyObject* number_args = Py_BuildValue("(s)", "number_points");
    PyObject* distance_args = Py_BuildValue("(ss)", "sampling_distance", "drop_last");
    if (number_args && distance_args) {
        // The second variant is built only if the first succeeded; a failure leaves a null pointer
        // for the check below to find.
        by_number_points_type = make_variant(&by_number_points_spec, number_args);
        if (by_number_points_type)
            by_sampling_distance_type = make_variant(&by_sampling_distance_spec, distance_args);
    }
    Py_XDECREF(number_args);
    Py_XDECREF(distance_args);
    // The null tests come first, so the attribute calls run only with both classes present. They
    // make the variants reachable as ResamplingMethod.ByNumberPoints and
    // ResamplingMethod.BySamplingDistance.
    if (!by_number_points_type || !by_sampling_distance_type ||
        !set_class_attribute(base, "ByNumberPoints", reinterpret_cast<PyObject*>(by_number_points_type)) ||
        !set_class_attribute(base, "BySamplingDistance",
                             reinterpret_cast<PyObject*>(by_sampling_distance_type))) {
        // Resets all three pointers so that the next call rebuilds from the start. Py_CLEAR
        // tolerates a variant that was never created.
        Py_CLEAR(by_number_points_type);
        Py_CLEAR(by_sampling_distance_type);
        resampling_method_type = nullptr;
        Py_DECREF(base);
        return nullptr;
    }
    return base;
}

PyTypeObject* create_interpolation_method_type() {
    // The order fixes the values, Cubic 0 and Linear 1, and must agree with interpolation_reprs
    // and with the C++ enumerators used as indexes below.
    static const char* const names[2] = {"Cubic", "Linear"};
    // After a failure the pointer is still null, so another call tries again.
    if (!interpolation_method_type)
        interpolation_method_type = make_enum(&interpolation_spec, names, interpolation_objects);
    return interpolation_method_type;
}

PyTypeObject* create_elastic_band_method_type() {
    static const char* const names[2] = {"SquareBounds", "OrthogonalBounds"};
    if (!elastic_band_method_type)
        elastic_band_method_type = make_enum(&elastic_band_spec, names, elastic_band_objects);
    return elastic_band_method_type;
}

// Hands out the shared member without adding a reference; it is null before
// create_interpolation_method_type has succeeded.
PyObject* interpolation_method_object(InterpolationMethod m) {
    return interpolation_objects[static_cast<int>(m)];
}

// The same borrowed lookup, valid once create_elastic_band_method_type has succeeded.
PyObject* elastic_band_method_object(ElasticBandMethod m) {
    return elastic_band_objects[static_cast<int>(m)];
}

}  // namespace trajex::py
