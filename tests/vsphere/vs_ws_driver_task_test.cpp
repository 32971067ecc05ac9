// The task-update readers and the result pickers, fed with answers built in memory: the cases a
// live server produces only rarely (a task or its state disappearing, foreign objects, values
// of an unexpected class).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vim25_test_objects.h"
#include "vs_ws_driver.h"

namespace {

// The cases are table-driven. Each one starts with finished false and result -1, so a case that
// expects those values means CheckPropertyFilterUpdates left them untouched. Only a success state
// for the watched task gives 0; error, a vanished task or state, and a state value of the wrong
// class all finish with -1.
TEST(VsWsDriverTaskTest, FinalSignsOfAnAnswer) {
  struct Case {
    const char* name;
    std::function<std::vector<ns1__PropertyFilterUpdate*>(Answer&, ns1__ManagedObjectReference*)>
        build;
    bool finished;
    int result;
  };
  const std::vector<Case> cases = {
      {"success",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {a.StateChange(ns1__TaskInfoState__success)})})};
       },
       true, 0},
      {"error",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {a.StateChange(ns1__TaskInfoState__error)})})};
       },
       true, -1},
      {"still running",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         // Queued and running are not final, so several non-final changes in one update still
         // leave the task unfinished.
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {a.StateChange(ns1__TaskInfoState__queued),
                                    a.StateChange(ns1__TaskInfoState__running)})})};
       },
       false, -1},
      {"another task's success",
       [](Answer& a, ns1__ManagedObjectReference*) {
         // The update names task-99 while the watched task is task-7, so its success must be
         // ignored.
         return std::vector<ns1__PropertyFilterUpdate*>{a.Filter(
             {a.Update(a.Ref("Task", "task-99"), {a.StateChange(ns1__TaskInfoState__success)})})};
       },
       false, -1},
      {"task object gone",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         // The task appears only in the filter's second list, with no updates. That is enough to
         // finish with -1.
         return std::vector<ns1__PropertyFilterUpdate*>{a.Filter({}, {t})};
       },
       true, -1},
      {"task state gone",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {}, {"info.state"})})};
       },
       true, -1},
      {"state of an unexpected class",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         // The state arrives as a plain string holding "success" rather than as the enum type. It
         // must count as a failure, not a success.
         auto* text = a.Keep(new xsd__string());
         text->__item = "success";
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {a.Change("info.state", text)})})};
       },
       true, -1},
      {"null entries skipped before success",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         ns1__ObjectUpdate* update =
             a.Update(t, {nullptr, a.StateChange(ns1__TaskInfoState__success)});
         // Null filters and null changes must be skipped so that the later success is still
         // reached and gives 0.
         return std::vector<ns1__PropertyFilterUpdate*>{nullptr, a.Filter({nullptr, update})};
       },
       true, 0},
      {"missing object read before a success",
       [](Answer& a, ns1__ManagedObjectReference* t) {
         // The same filter carries both a success update and the task in its second list. The
         // expected -1 shows the second list outweighs the success.
         return std::vector<ns1__PropertyFilterUpdate*>{
             a.Filter({a.Update(t, {a.StateChange(ns1__TaskInfoState__success)})}, {t})};
       },
       true, -1},
  };
  // One driver serves every case, while each case gets a fresh Answer and fresh out-values, so
  // nothing carries over between cases.
  VsWsDriver driver;
  for (const Case& c : cases) {
    Answer answer;
    ns1__ManagedObjectReference* task = answer.Ref("Task", "task-7");
    bool finished = false;
    int result = -1;
    driver.CheckPropertyFilterUpdates(task, c.build(answer, task), finished, result);
    EXPECT_EQ(c.finished, finished) << c.name;
    EXPECT_EQ(c.result, result) << c.name;
  }
}

TEST(VsWsDriverPickTest, ObjectInfoKeepsOnlyNamedObjectsWithTextNames) {
  Answer a;
  auto content = [&](ns1__ManagedObjectReference* obj, xsd__anyType* name) {
    auto* c = a.Keep(new ns1__ObjectContent());
    c->obj = obj;
    auto* prop = a.Keep(new ns1__DynamicProperty());
    prop->name = "name";
    prop->val = name;
    c->propSet.push_back(prop);
    return c;
  };
  auto text = [&](const std::string& s) {
    auto* v = a.Keep(new xsd__string());
    v->__item = s;
    return v;
  };
  auto* number = a.Keep(new xsd__int());
  number->__item = 5;
  std::vector<ns1__ObjectContent*> contents = {
      content(a.Ref("VirtualMachine", "vm-1"), text("first")),
      nullptr,
      content(a.Ref("VirtualMachine", "vm-2"), number),  // not a text: treated as no name
      content(a.Ref("VirtualMachine", "vm-3"), text("")),
      content(nullptr, text("no reference")),
      content(a.Ref("VirtualMachine", "vm-4"), nullptr),
      content(a.Ref("VirtualMachine", "vm-5"), text("second")),
  };
  std::vector<ManagedObjectInfo> objs(1);  // appended to, never cleared
  GetObjInfo(contents, objs);
  // The one pre-existing entry plus vm-1 and vm-5. The null content, the int name (vm-2), the
  // empty name (vm-3), the null reference and the null value (vm-4) all add nothing.
  ASSERT_EQ(3u, objs.size());
  EXPECT_EQ("first", objs[1].name);
  EXPECT_EQ("vm-1", objs[1].mor->__item);
  EXPECT_EQ("second", objs[2].name);

  ns1__DynamicProperty found;
  // GetObjProperty returns true and copies the matching property into found.
  ASSERT_TRUE(GetObjProperty(contents, "name", found));
  EXPECT_EQ(contents[0]->propSet[0]->val, found.val);  // the first object's wins
  // It returns false when no object carries a property with that name.
  EXPECT_FALSE(GetObjProperty(contents, "config", found));
}

TEST(VsWsDriverPickTest, SnapshotTreeFlattensDepthFirst) {
  Answer a;
  auto node = [&](const std::string& name, int* id,
                  std::vector<ns1__VirtualMachineSnapshotTree*> children) {
    auto* n = a.Keep(new ns1__VirtualMachineSnapshotTree());
    n->name = name;
    n->id = id;
    n->snapshot = a.Ref("VirtualMachineSnapshot", "snap-" + name);
    n->childSnapshotList = children;
    return n;
  };
  int ids[] = {1, 2, 3, 4};
  auto* tree_a =
      node("A", &ids[0], {node("B", &ids[1], {node("D", nullptr, {})}), node("C", &ids[2], {})});
  auto* tree_e = node("E", &ids[3], {});
  std::vector<SnapShot> list;
  // The walk is pre-order depth-first: a node, then its children in list order, then the next
  // root. A null root is skipped, and a null id becomes -1, as for D at index 2.
  GetSnapshotRecursive({tree_a, nullptr, tree_e}, list);
  std::vector<std::string> names;
  for (const SnapShot& s : list) names.push_back(s.name);
  EXPECT_EQ((std::vector<std::string>{"A", "B", "D", "C", "E"}), names);
  EXPECT_EQ(-1, list[2].id);
  EXPECT_EQ(4, list[4].id);
  EXPECT_EQ("snap-C", list[3].mor->__item);
}

TEST(VsWsDriverPickTest, HostStatesMapByName) {
  EXPECT_EQ(PROXY_HOST_CONNECTED,
            HostConnectionStatusSwitch(ns1__HostSystemConnectionState__connected));
  EXPECT_EQ(PROXY_HOST_NOTRESPONDING,
            HostConnectionStatusSwitch(ns1__HostSystemConnectionState__notResponding));
  EXPECT_EQ(PROXY_HOST_DISCONNECTED,
            HostConnectionStatusSwitch(ns1__HostSystemConnectionState__disconnected));
  EXPECT_EQ(PROXY_HOST_CONNECTION_UNKNOWN,
            HostConnectionStatusSwitch(static_cast<ns1__HostSystemConnectionState>(9)));
  EXPECT_EQ(PROXY_HOST_POWERON, HostPowerStatusSwitch(ns1__HostSystemPowerState__poweredOn));
  EXPECT_EQ(PROXY_HOST_POWEROFF, HostPowerStatusSwitch(ns1__HostSystemPowerState__poweredOff));
  EXPECT_EQ(PROXY_HOST_STANDBY, HostPowerStatusSwitch(ns1__HostSystemPowerState__standBy));
  EXPECT_EQ(PROXY_HOST_POWER_UNKNOWN, HostPowerStatusSwitch(ns1__HostSystemPowerState__unknown));
}

}  // namespace
