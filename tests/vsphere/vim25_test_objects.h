// Hand-built vim25 objects for tests that feed answers to the readers without a server.
#ifndef TESTS_VSPHERE_VIM25_TEST_OBJECTS_H
#define TESTS_VSPHERE_VIM25_TEST_OBJECTS_H

#include <memory>
#include <string>
#include <vector>

#include "soapH.h"

// Owns the objects of one hand-built answer.
class Answer {
 public:
  // Ref keeps both the reference and its type string, so the returned pointer and its type stay
  // valid until the Answer is destroyed.
  ns1__ManagedObjectReference* Ref(const std::string& type, const std::string& id) {
    auto* ref = Keep(new ns1__ManagedObjectReference());
    ref->__item = id;
    ref->type = Keep(new std::string(type));
    return ref;
  }
  template <class T>
  T* Keep(T* obj) {
    // The deleter is typed to T, so each kept object is deleted through its own class even though
    // the vector erases the type. Nothing is freed before the Answer itself is destroyed, so every
    // pointer handed out stays usable for the Answer's whole life.
    _owned.push_back(std::shared_ptr<void>(obj, [](void* p) { delete static_cast<T*>(p); }));
    return obj;
  }
  // The state is wrapped in its boxed value class so it can sit in a change's val, and it is filed
  // under the property name "info.state".
  ns1__PropertyChange* StateChange(ns1__TaskInfoState state) {
    auto* val = Keep(new ns1__TaskInfoState_());
    val->__item = state;
    return Change("info.state", val);
  }
  ns1__PropertyChange* Change(const std::string& name, xsd__anyType* val) {
    auto* change = Keep(new ns1__PropertyChange());
    change->name = name;
    change->op = ns1__PropertyChangeOp__assign;
    change->val = val;
    return change;
  }
  // Each update has the kind modify, and each missing path becomes its own kept MissingProperty
  // entry.
  ns1__ObjectUpdate* Update(ns1__ManagedObjectReference* obj,
                            std::vector<ns1__PropertyChange*> changes,
                            std::vector<std::string> missing_paths = {}) {
    auto* update = Keep(new ns1__ObjectUpdate());
    update->kind = ns1__ObjectUpdateKind__modify;
    update->obj = obj;
    update->changeSet = changes;
    for (const std::string& path : missing_paths) {
      auto* missing = Keep(new ns1__MissingProperty());
      missing->path = path;
      update->missingSet.push_back(missing);
    }
    return update;
  }
  ns1__PropertyFilterUpdate* Filter(std::vector<ns1__ObjectUpdate*> objects,
                                    std::vector<ns1__ManagedObjectReference*> missing = {}) {
    auto* filter = Keep(new ns1__PropertyFilterUpdate());
    // Every call builds a fresh reference, always named "filter-1" of type PropertyFilter.
    filter->filter = Ref("PropertyFilter", "filter-1");
    filter->objectSet = objects;
    for (ns1__ManagedObjectReference* obj : missing) {
      auto* gone = Keep(new ns1__MissingObject());
      gone->obj = obj;
      filter->missingSet.push_back(gone);
    }
    return filter;
  }

 private:
  std::vector<std::shared_ptr<void>> _owned;
};

#endif  // TESTS_VSPHERE_VIM25_TEST_OBJECTS_H
