// What every described class shares at run time.
#include "python/kit/type_description.h"

#include <cstring>

namespace trajex::py {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    // the class name without the module that tp_name holds
    const char* dot = std::strrchr(type->tp_name, '.');
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", dot ? dot + 1 : type->tp_name);
    return nullptr;
}

}  // namespace trajex::py
