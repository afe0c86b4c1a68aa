// The exchange model past the sizes where its lookups switch from walking
// children to indexes, and deletions of large groups: the answers and the
// written file are the same as for small trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PLMExchange.h"
#include "QelString.h"
#include "QelUnicodeString.h"

namespace {

struct RootDeleter {
  PLMExchangeExecution* root;
  ~RootDeleter() {
    if (root) root->Delete();
  }
};

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

PLMExchangeClassObject* MakeClass(PLMExchangeNode* root, const char* name) {
  PLMExchangeDataSource* source = new PLMExchangeDataSource(root);
  PLMExchangeClassObject* cls = nullptr;
  EXPECT_EQ(0, PLMExchangeReportService::CreateObjectClass(1, name, cls, source));
  return cls;
}

int CountChildren(const PLMExchangeNode* node) {
  int count = 0;
  for (const PLMExchangeNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) ++count;
  return count;
}

const PLMExchangeNode* LastChild(const PLMExchangeNode* node) {
  const PLMExchangeNode* last = node->GetFirstChild();
  while (last && last->GetNextSibling()) last = last->GetNextSibling();
  return last;
}

}  // namespace

// Attributes sharing a name: the one named first is found, the next one once
// it is renamed or deleted; the same for few attributes and for many.
TEST(PLMExchangeLargeTreesTest, SharedClassAttributeNamesResolveInNamingOrderAtAnySize) {
  for (const int pairs : {3, 8, 30}) {
    SCOPED_TRACE("pairs " + std::to_string(pairs));
    PLMExchangeExecution* root = new PLMExchangeExecution();
    RootDeleter guard{root};
    PLMExchangeClassObject* cls = MakeClass(root, "C");
    std::vector<PLMExchangeClassAttribute*> early, late;
    for (int i = 0; i < pairs; ++i) early.push_back(new PLMExchangeClassAttribute(cls));
    for (int i = 0; i < pairs; ++i) late.push_back(new PLMExchangeClassAttribute(cls));
    // The later ones are named first: naming order, not document order, decides.
    for (int i = 0; i < pairs; ++i) ASSERT_EQ(0, late[i]->SetName(Name("N", i).c_str()));
    for (int i = 0; i < pairs; ++i) ASSERT_EQ(0, early[i]->SetName(Name("N", i).c_str()));
    for (int i = 0; i < pairs; ++i) EXPECT_EQ(late[i], cls->FindAttribute(Name("N", i).c_str()));

    ASSERT_EQ(0, late[1]->SetName("Renamed"));
    EXPECT_EQ(early[1], cls->FindAttribute("N1"));
    EXPECT_EQ(late[1], cls->FindAttribute("Renamed"));
    ASSERT_EQ(0, late[1]->SetName("N1"));  // back, now behind early[1]
    EXPECT_EQ(early[1], cls->FindAttribute("N1"));

    late[2]->Delete();
    EXPECT_EQ(early[2], cls->FindAttribute("N2"));
    early[2]->Delete();
    EXPECT_EQ(nullptr, cls->FindAttribute("N2"));
    EXPECT_EQ(nullptr, cls->FindAttribute("Missing"));

    // A name given after the first lookups is found too.
    PLMExchangeClassAttribute* extra = new PLMExchangeClassAttribute(cls);
    ASSERT_EQ(0, extra->SetName("Extra"));
    EXPECT_EQ(extra, cls->FindAttribute("Extra"));
  }
}

// Values are made once per declared attribute, whatever the object's size,
// and anew after a class change or the value's deletion.
TEST(PLMExchangeLargeTreesTest, ObjectValuesAreMadeOncePerAttributeAtAnySize) {
  for (const int declared : {4, 40}) {
    SCOPED_TRACE("declared " + std::to_string(declared));
    PLMExchangeExecution* root = new PLMExchangeExecution();
    RootDeleter guard{root};
    PLMExchangeClassObject* cls = MakeClass(root, "C");
    PLMExchangeClassObject* other = MakeClass(root, "D");
    for (int i = 0; i < declared; ++i) {
      ASSERT_EQ(0, (new PLMExchangeClassAttribute(cls))->SetName(Name("A", i).c_str()));
      ASSERT_EQ(0, (new PLMExchangeClassAttribute(other))->SetName(Name("A", i).c_str()));
    }
    PLMExchangeObject* object = new PLMExchangeObject(root);
    ASSERT_EQ(0, object->SetObjectClass(cls, 1));
    std::vector<PLMExchangeAttribute*> values;
    for (int i = declared - 1; i >= 0; --i) values.push_back(object->SearchAttributeByName(Name("A", i).c_str()));
    for (int i = declared - 1; i >= 0; --i) {
      EXPECT_EQ(values[static_cast<std::size_t>(declared - 1 - i)], object->SearchAttributeByName(Name("A", i).c_str()));
    }
    EXPECT_EQ(declared, CountChildren(object));

    values[0]->Delete();  // the value of the last attribute
    PLMExchangeAttribute* again = object->SearchAttributeByName(Name("A", declared - 1).c_str());
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(again, LastChild(object));  // made as the next child
    EXPECT_EQ(declared, CountChildren(object));
    EXPECT_EQ(again, object->SearchAttributeByName(Name("A", declared - 1).c_str()));

    // Another class: the former values stay, new ones are made.
    ASSERT_EQ(0, object->SetObjectClass(other, 1));
    PLMExchangeAttribute* fresh = object->SearchAttributeByName("A0");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(declared + 1, CountChildren(object));
    EXPECT_EQ(fresh, object->SearchAttributeByName("A0"));
    // And back: the values of the first binding are not looked up again.
    ASSERT_EQ(0, object->SetObjectClass(cls, 1));
    PLMExchangeAttribute* rebound = object->SearchAttributeByName("A0");
    ASSERT_NE(nullptr, rebound);
    EXPECT_NE(values[static_cast<std::size_t>(declared - 1)], rebound);
    EXPECT_EQ(declared + 2, CountChildren(object));
  }
}

// Thousands of identifiers, shared ones among them, given before and after
// InitOidAccess, changed and deleted at random, searched first after a long
// history and again after more of it -> SearchByOid answers as a plain
// first-come list does (the identifiers there at InitOidAccess come in
// document order).
TEST(PLMExchangeLargeTreesTest, IdentifierIndexFollowsAFirstComeModelThroughChurn) {
  PLMExchangeExecution* root = new PLMExchangeExecution();
  RootDeleter guard{root};
  std::map<std::string, std::deque<PLMExchangeNode*>> model;
  std::vector<std::pair<PLMExchangeNode*, std::string>> live;  // node, its identifier
  std::map<PLMExchangeNode*, int> made;                         // node -> creation (= document) order
  int count = 0;
  std::mt19937 random(7);
  auto drop = [&model](PLMExchangeNode* node, const std::string& oid) {
    std::deque<PLMExchangeNode*>& queue = model[oid];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (*it == node) {
        queue.erase(it);
        break;
      }
    }
  };
  auto churn = [&](int steps) {
    for (int step = 0; step < steps; ++step) {
      const unsigned choice = random() % 10;
      if (choice < 6 || live.empty()) {
        PLMExchangeMetric* metric = new PLMExchangeMetric(root, PLM_EXCHANGE_METRIC_KIND);
        const std::string oid = Name("OID-", static_cast<int>(random() % 3000));
        ASSERT_EQ(0, metric->SetOid(oid.c_str(), 1));
        model[oid].push_back(metric);
        live.emplace_back(metric, oid);
        made[metric] = count++;
      } else if (choice < 8) {
        const std::size_t at = random() % live.size();
        const std::string oid = Name("OID-", static_cast<int>(random() % 3000));
        if (oid == live[at].second) continue;
        ASSERT_EQ(0, live[at].first->SetOid(oid.c_str(), 1));
        drop(live[at].first, live[at].second);
        model[oid].push_back(live[at].first);
        live[at].second = oid;
      } else {
        const std::size_t at = random() % live.size();
        drop(live[at].first, live[at].second);
        made.erase(live[at].first);
        live[at].first->Delete();
        live[at] = live.back();
        live.pop_back();
      }
    }
  };
  auto check = [&] {
    int found = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::string oid = Name("OID-", i);
      const std::deque<PLMExchangeNode*>& queue = model[oid];
      PLMExchangeNode* expected = queue.empty() ? nullptr : queue.front();
      ASSERT_EQ(expected, root->SearchByOid(oid.c_str())) << oid;
      if (expected) ++found;
    }
    EXPECT_GT(found, 1000);
  };
  churn(4000);
  EXPECT_EQ(nullptr, root->SearchByOid(live.front().second.c_str()));  // no index yet
  ASSERT_EQ(0, root->InitOidAccess());
  for (auto& entry : model) {
    std::sort(entry.second.begin(), entry.second.end(),
              [&made](PLMExchangeNode* a, PLMExchangeNode* b) { return made[a] < made[b]; });
  }
  churn(10000);
  check();
  churn(10000);
  check();
}

// Groups made and deleted over and over, big and small, while others stay:
// the file is the one of a tree that only ever held the kept groups.
TEST(PLMExchangeLargeTreesTest, RepeatedGroupDeletionsLeaveExactlyTheKeptTree) {
  PLMExchangeExecution* churned = new PLMExchangeExecution();
  RootDeleter churnedGuard{churned};
  PLMExchangeExecution* direct = new PLMExchangeExecution();
  RootDeleter directGuard{direct};
  auto fill = [](PLMExchangeNode* root, int group, int metrics) {
    PLMExchangeSet* set = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
    set->SetName(Name("Group", group).c_str());
    for (int j = 0; j < metrics; ++j) {
      PLMExchangeMetric* metric = new PLMExchangeMetric(set, PLM_EXCHANGE_METRIC_KIND);
      metric->SetName(Name("M", j).c_str());
      metric->SetKey("a\t>b");
    }
    return set;
  };
  for (int i = 0; i < 300; ++i) {
    const int metrics = i % 7 == 0 ? 2000 : 20;
    PLMExchangeSet* made = fill(churned, i, metrics);
    if (i % 3 == 0) {
      fill(direct, i, metrics);
    } else {
      made->Delete();
    }
  }
  const std::string expected = direct->SaveToString("s.xsl").ConvertToChar();
  ASSERT_NE(std::string::npos, expected.find("&gt;b"));
  EXPECT_EQ(expected, std::string(churned->SaveToString("s.xsl").ConvertToChar()));
  EXPECT_EQ(100, CountChildren(churned));
}
