// An XML report of N objects (5 attributes each) and N notifications, built
// through QelXMLReporter and streamed, beside the same tree built with the
// exchange model's calls directly (what the reporter itself adds) and the
// same document built and saved with pugixml directly. Trace off. 10,000 and
// 100,000 show the growth.
//
// bench_xml_report --side-by-side [OBJECTS...] (default 100000 1000000):
// each size with OBJECTS/10 notifications, each side in a child process of
// its own (peak resident memory of that child), the sides taking turns,
// five runs a side after one to warm up, medians:
// the reporter (build + stream through QelXMLReporter, its file written
// durably; and again with its journal turned off, the journal's cost),
// pugixml building the same document and saving it with
// save_file, and pugixml with the reporter's durable save (fsync, rename).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelListValQelUnicodeString.h"
#include "QelXMLReporter.h"
#include "BenchChild.h"
#include "tests/common/TestUtil.h"

namespace {

// Measures what it costs to build an XML report in memory and write it to disk. The in-process
// benchmarks draw their texts from an Input built beforehand, so only building, saving and freeing
// are timed. Side-by-side mode restarts this program once per run. The child composes its texts as
// it goes and prints one line of figures, which SideRuns parses and SideBySide turns into medians
// and ratios. The pugixml trees are written out by hand in two places, and the comparison holds
// only while both keep the shape of the reporter's document.
constexpr const char* kAttributeNames[] = {"PLMExternalId", "V_Name", "V_description", "V_version", "V_maturity"};
// Must equal the number of names above. It bounds the attribute loops and sizes
// ObjectTexts::values, so a sixth attribute also needs a sixth text in Input's row and in
// ObjectTexts::Make.
constexpr int kAttributes = 5;


// The run's data, made once per size, outside the timed loops.
struct Input {
  // The narrow strings feed pugixml and the u-prefixed lists feed the reporter and the exchange
  // model. Both forms exist beforehand, so no side pays for a conversion inside its timed loop.
  // Entry i of each list belongs to the same object or notification.
  std::vector<std::string> ids, names, notificationIds, notificationTexts;
  std::vector<std::vector<std::string>> values;
  std::vector<QelUnicodeString> uIds, uNames, uNotificationIds, uNotificationTexts;
  std::vector<QelListValQelUnicodeString> uValues;
  // One name list shared by all objects. Like the other Qel lists it counts from 1, so
  // "PLMExternalId" is entry 1 here but entry 0 of kAttributeNames.
  QelListValQelUnicodeString uAttributeNames;

  explicit Input(int count) {
    for (const char* name : kAttributeNames) uAttributeNames.Append(name);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      ids.push_back("OID-" + n);
      names.push_back("Part-" + n);
      notificationIds.push_back("Error_Infra_Object_" + n);
      // The angle brackets and the ampersand are there on purpose: a writer has to escape such
      // characters in an attribute value, and that work belongs in the measurement.
      notificationTexts.push_back("Object Part-" + n + " could not be saved: <reason> & details");
      // Values stand in the order of kAttributeNames, because names and values are paired by
      // position alone. For i = 7 the row is EXT-7, Bracket 7, Bracket of assembly 7, A.7,
      // IN_WORK.
      std::vector<std::string> row = {"EXT-" + n, "Bracket " + n, "Bracket of assembly " + n, "A." + n, "IN_WORK"};
      QelListValQelUnicodeString uRow;
      // Has to run before row is moved into values, since the move leaves row without its texts.
      for (const std::string& v : row) uRow.Append(v.c_str());
      values.push_back(std::move(row));
      uValues.push_back(std::move(uRow));
      uIds.emplace_back(ids.back().c_str());
      uNames.emplace_back(names.back().c_str());
      uNotificationIds.emplace_back(notificationIds.back().c_str());
      uNotificationTexts.emplace_back(notificationTexts.back().c_str());
    }
  }
};

// Keeps at most two inputs alive, one for counts up to 10,000 and one for larger counts, so
// alternating between the two registered sizes rebuilds nothing. Asking for 50,000 and then
// 100,000 replaces the large one, and a reference returned earlier for that slot dangles from then
// on.
const Input& InputOf(int count) {
  static std::unique_ptr<Input> small, large;
  std::unique_ptr<Input>& slot = count <= 10000 ? small : large;
  if (!slot || static_cast<int>(slot->ids.size()) != count) slot = std::make_unique<Input>(count);
  return *slot;
}

// Puts the process-wide settings in place: the install path points at the source tree, replacing
// any inherited value, and tracing is off. Runs before a reporter or exchange node is created, so
// that each run starts from the same settings.
void Prepare() {
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  ::unsetenv("QelBatchTrace");
  BatchTrace.Close();
}

// Each iteration creates, fills, streams and destroys its own reporter. The destruction falls at
// the end of the loop body and is therefore timed, as is the freeing of the tree in the two
// benchmarks below.
void BM_Reporter(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  QelListValQelUnicodeString noCredentials;
  for (auto _ : state) {
    // The factory hands back a raw pointer, and the unique_ptr takes ownership so that the
    // reporter dies with the iteration.
    std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("BenchBatch"));
    state.PauseTiming();  // copying the style sheets and images is not the report
    reporter->SetReporterDirectory(dir.path().c_str());
    state.ResumeTiming();
    reporter->SetReporterName("report.xml", 0);
    reporter->AddDataProviderInfo(1, "TravexXML", noCredentials, noCredentials);
    for (int i = 0; i < count; ++i) {
      reporter->AddObject(input.uIds[i], input.uNames[i], "PLMCoreReference", input.uAttributeNames,
                          input.uValues[i]);
    }
    for (int i = 0; i < count; ++i) {
      reporter->AddNotification(16, input.uNotificationIds[i], input.uNotificationTexts[i]);
    }
    reporter->AddGlobalReturnCodeInfo(12, "Error");
    if (reporter->StreamReporterAsFile() != 0) state.SkipWithError("stream failed");
  }
  // One item is one object or one notification, hence the factor 2: a count of 10,000 gives 20,000
  // items per iteration.
  state.SetItemsProcessed(state.iterations() * count * 2);
  // The size of the last iteration's report, since every iteration writes the same path. Read
  // while the temporary directory still exists.
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(dir.path() + "/report.xml"));
}

// The reporter's node calls without the reporter: its own share is the
// difference to BM_Reporter.
void BM_ExchangeModel(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  const QelUnicodeString path = (dir.path() + "/report.xml").c_str();
  for (auto _ : state) {
    // Exchange nodes are created with new and attached to the parent passed to their constructor.
    // They are released through Delete at the end of the iteration, not by smart pointers.
    PLMExchangeExecution* root = new PLMExchangeExecution();
    root->SetName("BenchBatch");
    root->InitOidAccess();
    root->SetOid("75186", 1);
    PLMExchangeSet* objectSet = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
    objectSet->SetName("ObjectSet");
    objectSet->SetOid("ObjectSet", 1);
    objectSet->InitOidAccess();
    PLMExchangeDataSource* source = new PLMExchangeDataSource(root);
    source->SetName("TravexXML Provider");
    source->SetRepositoryType("In");
    for (int i = 0; i < count; ++i) {
      // Filled in by the call below. The class attributes are then created under it, so it must no
      // longer be null on the line after.
      PLMExchangeClassObject* cls = nullptr;
      PLMExchangeReportService::CreateObjectClass(1, input.uNames[i], cls, source);
      for (int a = 1; a <= kAttributes; ++a) (new PLMExchangeClassAttribute(cls))->SetName(input.uAttributeNames[a]);
      PLMExchangeObject* object = new PLMExchangeObject(objectSet);
      object->SetProperty(4, 1);
      // Comes after the class has received its attributes and before the values are set. The
      // object gets no attributes of its own here, so the lookup by name further down, whose
      // result is used directly, depends on this class.
      object->SetObjectClass(cls, 1);
      object->SetOid(QelString(input.uIds[i]), 1);
      object->SetObjectType(1);
      for (int a = 1; a <= kAttributes; ++a) {
        // Names and values are both one-based Qel lists and share the index: a = 1 sets
        // PLMExternalId to EXT-i, a = 5 sets V_maturity to IN_WORK.
        object->SearchAttributeByName(input.uAttributeNames[a])->SetValue(input.uValues[i][a]);
      }
    }
    for (int i = 0; i < count; ++i) {
      (new PLMExchangeNotification(root))->SetNotification(16, input.uNotificationIds[i], input.uNotificationTexts[i]);
    }
    if (root->SaveStreamAsFile(path, 27, "Data\\QelXMLReporter.xsl", 1) != 0) state.SkipWithError("save failed");
    // The data source and the object set go before the root they were created under. The
    // notifications get no Delete of their own.
    source->Delete();
    objectSet->Delete();
    root->Delete();
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
}

// Each object costs 12 elements: a class with five class attributes, and an object with five
// attributes. At 10,000 objects that makes 120,000 elements plus 10,000 notifications, beside
// which the fixed sections hardly count.
void BM_Pugixml(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  const std::string path = dir.path() + "/report.xml";
  for (auto _ : state) {
    pugi::xml_document doc;
    // Appended before the root element, because pugixml writes children in the order they were
    // added and the style sheet instruction has to precede the root. No XML declaration is added:
    // pugixml writes one itself under format_default.
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("xml-stylesheet");
    pi.set_value("type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"");
    pugi::xml_node root = doc.append_child("Execution");
    root.append_attribute("name") = "BenchBatch";
    root.append_attribute("oid") = "75186";
    // Nodes are light handles into the document, so passing and returning them by value copies no
    // part of the tree. They are valid only while doc lives.
    auto set = [](pugi::xml_node parent, const char* name) {
      pugi::xml_node s = parent.append_child("Set");
      s.append_attribute("kind") = 6;
      s.append_attribute("name") = name;
      return s;
    };
    pugi::xml_node resource = set(root, "Resource");
    // A fixed block: these 16 metrics and the 7 below are written once per document, whatever the
    // count.
    for (int i = 0; i < 16; ++i) {
      pugi::xml_node m = resource.append_child("Metric");
      m.append_attribute("kind") = 12290;
      m.append_attribute("name") = "Resource";
      m.append_attribute("key") = "Title";
      m.append_attribute("nls") = "Value";
    }
    pugi::xml_node global = set(root, "GlobalInformation");
    pugi::xml_node metrics = set(global, "ExecutionMetrics");
    for (int i = 0; i < 7; ++i) {
      pugi::xml_node m = metrics.append_child("Metric");
      m.append_attribute("kind") = 12290;
      m.append_attribute("name") = "Metric";
      m.append_attribute("key") = "Title";
      m.append_attribute("nls") = "2024-01-01 00:00:00";
    }
    set(global, "ExecutionOption");
    set(global, "EnvironmentVariable");
    set(root, "GlobalEngineInformation");
    pugi::xml_node objectSet = set(root, "ObjectSet");
    objectSet.append_attribute("oid") = "ObjectSet";
    pugi::xml_node source = root.append_child("DataSource");
    source.append_attribute("name") = "TravexXML Provider";
    source.append_attribute("repository") = "In";
    // Fills two branches in turn through the handles kept above. In the file all objects still
    // come together under the object set and all classes under the data source.
    for (int i = 0; i < count; ++i) {
      pugi::xml_node cls = source.append_child("ClassObject");
      cls.append_attribute("name") = input.names[i].c_str();
      cls.append_attribute("type") = 1;
      for (const char* name : kAttributeNames) cls.append_child("ClassAttribute").append_attribute("name") = name;
      pugi::xml_node object = objectSet.append_child("Object");
      object.append_attribute("property") = 4;
      // The object refers to its class by name, as plain text, so this must be the same string as
      // the class's name attribute.
      object.append_attribute("class") = input.names[i].c_str();
      object.append_attribute("oid") = input.ids[i].c_str();
      object.append_attribute("type") = 1;
      // Counts from 0, as the array and the vector do, unlike the one-based lists in the exchange
      // model's loop.
      for (int a = 0; a < kAttributes; ++a) {
        pugi::xml_node attribute = object.append_child("Attribute");
        attribute.append_attribute("name") = kAttributeNames[a];
        attribute.append_attribute("value") = input.values[i][a].c_str();
      }
    }
    for (int i = 0; i < count; ++i) {
      pugi::xml_node n = root.append_child("Notification");
      n.append_attribute("type") = 16;
      n.append_attribute("id") = input.notificationIds[i].c_str();
      n.append_attribute("text") = input.notificationTexts[i].c_str();
    }
    // Reports failure by returning false. It does not sync the file to disk, so this figure covers
    // handing the data to the system, not making it durable.
    if (!doc.save_file(path.c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) {
      state.SkipWithError("save failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// ------------------------------------------------------------- side by side

// The texts of object i and notification i, made as the run goes (the same
// cheap way for every side, so that no side holds the input in memory).
struct ObjectTexts {
  // Sized for the largest 64-bit number of 20 digits. The longest value, "Bracket of assembly "
  // with its 20 characters, needs 41 bytes with the terminator, and id and name need 25 and 26. A
  // longer prefix must be checked against these sizes.
  char id[32], name[32], values[kAttributes][64];
  // Overwrites the buffers in place. A pointer to them taken for object i shows the texts of
  // object i + 1 after the next call, so the receiver must have copied what it needs by then.
  void Make(unsigned long i) {
    tis_bench::Compose(id, "OID-", i);
    tis_bench::Compose(name, "Part-", i);
    tis_bench::Compose(values[0], "EXT-", i);
    tis_bench::Compose(values[1], "Bracket ", i);
    tis_bench::Compose(values[2], "Bracket of assembly ", i);
    tis_bench::Compose(values[3], "A.", i);
    std::strcpy(values[4], "IN_WORK");
  }
};
struct NotificationTexts {
  // With a 20-digit number the id takes 40 bytes and the text 72, terminators included.
  char id[48], text[96];
  void Make(unsigned long i) {
    tis_bench::Compose(id, "Error_Infra_Object_", i);
    tis_bench::Compose(text, "Object Part-", i, " could not be saved: <reason> & details");
  }
};

// Build + stream through the reporter: prints build+stream seconds, seconds
// with the reporter's deletion, file bytes and the journal's bytes just
// before the stream (0 without journal).
int ReporterChild(unsigned long objects, unsigned long notifications, bool journal) {
  // The switch goes through the environment, so it is set before the reporter is created. It
  // affects this child process only and cannot carry over to another side's run.
  if (!journal) ::setenv("TESSAL_ReportJournal", "0", 1);
  Prepare();
  tis_test::TempDir dir("bench-xmlreport");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("BenchBatch"));
  reporter->SetReporterDirectory(dir.path().c_str());  // copies style sheets and images: not the report
  // The clock starts once the reporter exists and its directory is filled, so neither step is part
  // of the printed seconds.
  const auto start = std::chrono::steady_clock::now();
  reporter->SetReporterName("report.xml", 0);
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  QelListValQelUnicodeString noCredentials;
  reporter->AddDataProviderInfo(1, "TravexXML", noCredentials, noCredentials);
  QelListValQelUnicodeString names, values;
  for (const char* name : kAttributeNames) {
    names.Append(name);
    // Creates the five slots that the object loop assigns to. The list is then reused for each
    // object instead of being rebuilt.
    values.Append("");
  }
  ObjectTexts o;
  for (unsigned long i = 0; i < objects; ++i) {
    o.Make(i);
    // Shifts from the zero-based array to the one-based list: o.values[0] goes to values[1].
    for (int a = 0; a < kAttributes; ++a) values[a + 1] = o.values[a];
    reporter->AddObject(o.id, o.name, "PLMCoreReference", names, values);
  }
  NotificationTexts n;
  for (unsigned long i = 0; i < notifications; ++i) {
    n.Make(i);
    reporter->AddNotification(16, n.id, n.text);
  }
  reporter->AddGlobalReturnCodeInfo(12, "Error");
  // What the journal holds when the stream starts (the stream removes it).
  reporter->FlushJournal();
  // The error_code form keeps a missing journal file from throwing. With the journal off the error
  // is set and 0 is printed for its size.
  std::error_code error;
  const auto journalBytes = std::filesystem::file_size(dir.path() + "/report.xml.journal", error);
  if (reporter->StreamReporterAsFile() != 0) return 1;
  // Taken before the reporter is released, so total minus built is the time spent freeing it.
  const double built = tis_bench::Seconds(start);
  reporter.reset();
  const double total = tis_bench::Seconds(start);
  // SideRuns::Add reads these numbers by position: two times, then the file size, then the journal
  // size. A change of order or count has to be made there too.
  std::printf("%.4f %.4f %lu %lu\n", built, total,
              static_cast<unsigned long>(std::filesystem::file_size(dir.path() + "/report.xml")),
              static_cast<unsigned long>(error ? 0 : journalBytes));
  return 0;
}

// The same document with pugixml, saved with save_file or (durable) written
// to a temporary file beside the target, fsynced and renamed over it.
int PugixmlChild(unsigned long objects, unsigned long notifications, bool durable) {
  tis_test::TempDir dir("bench-xmlreport");
  const std::string path = dir.path() + "/report.xml";
  const auto start = std::chrono::steady_clock::now();
  // Held on the heap so that reset() can free it between the two clock readings near the end.
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node pi = doc->append_child(pugi::node_pi);
  pi.set_name("xml-stylesheet");
  pi.set_value("type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"");
  pugi::xml_node root = doc->append_child("Execution");
  root.append_attribute("name") = "BenchBatch";
  root.append_attribute("oid") = "75186";
  // The document is the one BM_Pugixml builds, repeated with other text sources and kept in step
  // by hand: a change to one tree belongs in the other as well.
  auto set = [](pugi::xml_node parent, const char* name) {
    pugi::xml_node s = parent.append_child("Set");
    s.append_attribute("kind") = 6;
    s.append_attribute("name") = name;
    return s;
  };
  pugi::xml_node resource = set(root, "Resource");
  for (int i = 0; i < 16; ++i) {
    pugi::xml_node m = resource.append_child("Metric");
    m.append_attribute("kind") = 12290;
    m.append_attribute("name") = "Resource";
    m.append_attribute("key") = "Title";
    m.append_attribute("nls") = "Value";
  }
  pugi::xml_node global = set(root, "GlobalInformation");
  pugi::xml_node metrics = set(global, "ExecutionMetrics");
  for (int i = 0; i < 7; ++i) {
    pugi::xml_node m = metrics.append_child("Metric");
    m.append_attribute("kind") = 12290;
    m.append_attribute("name") = "Metric";
    m.append_attribute("key") = "Title";
    m.append_attribute("nls") = "2024-01-01 00:00:00";
  }
  set(global, "ExecutionOption");
  set(global, "EnvironmentVariable");
  set(root, "GlobalEngineInformation");
  pugi::xml_node objectSet = set(root, "ObjectSet");
  objectSet.append_attribute("oid") = "ObjectSet";
  pugi::xml_node source = root.append_child("DataSource");
  source.append_attribute("name") = "TravexXML Provider";
  source.append_attribute("repository") = "In";
  ObjectTexts o;
  for (unsigned long i = 0; i < objects; ++i) {
    // Reuses one set of buffers for all objects. That works because pugixml copies a string into
    // the document when it is assigned, so the next Make cannot alter attributes already written.
    o.Make(i);
    pugi::xml_node cls = source.append_child("ClassObject");
    cls.append_attribute("name") = o.name;
    cls.append_attribute("type") = 1;
    for (const char* name : kAttributeNames) cls.append_child("ClassAttribute").append_attribute("name") = name;
    pugi::xml_node object = objectSet.append_child("Object");
    object.append_attribute("property") = 4;
    object.append_attribute("class") = o.name;
    object.append_attribute("oid") = o.id;
    object.append_attribute("type") = 1;
    for (int a = 0; a < kAttributes; ++a) {
      pugi::xml_node attribute = object.append_child("Attribute");
      attribute.append_attribute("name") = kAttributeNames[a];
      attribute.append_attribute("value") = o.values[a];
    }
  }
  NotificationTexts n;
  for (unsigned long i = 0; i < notifications; ++i) {
    n.Make(i);
    pugi::xml_node node = root.append_child("Notification");
    node.append_attribute("type") = 16;
    node.append_attribute("id") = n.id;
    node.append_attribute("text") = n.text;
  }
  if (!durable) {
    if (!doc->save_file(path.c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) return 1;
  } else {
    // Beside the target, so that both are on the same file system, where rename replaces the
    // target in one step. A reader sees the previous file or the complete new one.
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return 1;
    pugi::xml_writer_file writer(file);
    doc->save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    // The order matters: fflush moves the C library's buffer to the kernel, and fsync then pushes
    // it to the disk. A sync before the flush would miss the bytes still buffered.
    const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose stands first so that the file is closed even when writing failed. The rename is
    // reached only if closing and writing both succeeded, so a failed run leaves the target name
    // alone.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) return 1;
  }
  const double built = tis_bench::Seconds(start);
  doc.reset();
  const double total = tis_bench::Seconds(start);
  // Three numbers only, as this side has no journal. The parser accepts that and leaves the
  // journal size at 0.
  std::printf("%.4f %.4f %lu\n", built, total, static_cast<unsigned long>(std::filesystem::file_size(path)));
  return 0;
}

struct SideFigures {
  // Times and peak are medians over the runs, while the file and journal sizes come from the last
  // successful run. Once ok turns false it stays false.
  double built = 0, total = 0, peakMB = 0, fileMB = 0, journalMB = 0;
  bool ok = true;
};

// The runs of one side, gathered as they come.
struct SideRuns {
  // Filled together, one entry per successful run, so the three always have the same length.
  std::vector<double> built, total, peak;
  SideFigures figures;
  // Starts one child, which enters main again through --child, and parses its line. A child that
  // fails or prints fewer than three numbers adds no sample. It only marks the side as failed, and
  // the medians then rest on the remaining runs.
  void Add(const char* side, unsigned long objects) {
    const tis_bench::ChildRun run = tis_bench::RunChild({"--child", side, std::to_string(objects)});
    double b = 0, t = 0;
    unsigned long bytes = 0, journalBytes = 0;
    if (!run.ok || std::sscanf(run.output.c_str(), "%lf %lf %lu %lu", &b, &t, &bytes, &journalBytes) < 3) {
      figures.ok = false;
      return;
    }
    built.push_back(b);
    total.push_back(t);
    // Peak memory is divided by 1024 from KiB, while the sizes below are in millions of bytes:
    // 2,048 KiB and 2,000,000 bytes both show as 2.0.
    peak.push_back(run.peakKiB / 1024.0);
    figures.fileMB = bytes / 1e6;
    figures.journalMB = journalBytes / 1e6;
  }
  SideFigures Medians() {
    figures.built = tis_bench::Median(built);
    figures.total = tis_bench::Median(total);
    figures.peakMB = tis_bench::Median(peak);
    return figures;
  }
};

int SideBySide(const std::vector<unsigned long>& sizes, int runs) {
  // The ratios below address the sides by position: 0 reporter, 1 pugixml, 2 durable pugixml, 3
  // reporter without journal. Reordering this list would silently swap the meaning of the printed
  // ratios.
  const char* const sides[] = {"reporter", "pugixml", "pugixml-durable", "reporter-nojournal"};
  std::vector<std::vector<SideFigures>> all;
  std::printf("%-10s %-14s %-16s %10s %10s %10s %9s\n", "objects", "notifications", "side", "build+stream_s",
              "with_free_s", "peak_MB", "file_MB");
  for (unsigned long objects : sizes) {
    // The sides take turns, run after run, so that a change of the
    // machine's load touches them all alike; one run of each first, not
    // counted, to warm the page cache and the allocator up.
    const std::size_t sideCount = sizeof sides / sizeof sides[0];
    std::vector<SideRuns> gathered(sideCount);
    // Round -1 is the warm-up. With runs = 5 there are six rounds of four sides, so 24 child
    // processes per size.
    for (int r = -1; r < runs; ++r) {
      for (std::size_t k = 0; k < sideCount; ++k) {
        if (r < 0) {
          // Thrown away with its figures and its failure flag, so a failed warm-up does not mark
          // the side.
          SideRuns warm;
          warm.Add(sides[k], objects);
        } else {
          gathered[k].Add(sides[k], objects);
        }
      }
    }
    std::vector<SideFigures> row;
    for (std::size_t k = 0; k < sideCount; ++k) {
      const char* side = sides[k];
      row.push_back(gathered[k].Medians());
      const SideFigures& f = row.back();
      // The notification count is computed again here and has to match the objects / 10 that main
      // passes to the child.
      std::printf("%-10lu %-14lu %-16s %14.3f %10.3f %10.1f %9.1f%s\n", objects, objects / 10, side, f.built, f.total,
                  f.peakMB, f.fileMB, f.ok ? "" : "  (a run failed)");
      std::fflush(stdout);
    }
    // Above 1 the reporter is slower or larger. The durable comparison is the one where both sides
    // pay for syncing and renaming.
    std::printf("  reporter / pugixml: time %.2fx (with free %.2fx), peak %.2fx; reporter / pugixml durable: time %.2fx\n",
                row[0].built / row[1].built, row[0].total / row[1].total, row[0].peakMB / row[1].peakMB,
                row[0].built / row[2].built);
    // With the journal on at 2.10 s and off at 2.00 s this prints 1.050x (+5.0%).
    std::printf("  journal: on / off time %.3fx (%+.1f%%), peak %.2fx; journal %.1f MB = %.2fx the report\n",
                row[0].built / row[3].built, 100.0 * (row[0].built / row[3].built - 1.0), row[0].peakMB / row[3].peakMB,
                row[0].journalMB, row[0].journalMB / row[0].fileMB);
    all.push_back(row);
  }
  // Compares each size with the one before it, so a single size prints nothing. From 100,000 to
  // 1,000,000 objects, a factor near 10 means that the cost grows in line with the input.
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::printf("growth %lu -> %lu: reporter time %.2fx peak %.2fx; pugixml time %.2fx peak %.2fx\n", sizes[i - 1],
                sizes[i], all[i][0].built / all[i - 1][0].built, all[i][0].peakMB / all[i - 1][0].peakMB,
                all[i][1].built / all[i - 1][1].built, all[i][1].peakMB / all[i - 1][1].peakMB);
  }
  return 0;
}

}  // namespace

// Wall-clock time decides the number of iterations and the item rate, since waiting for the disk
// uses no CPU time. The CPU column covers the whole process, including any threads beside the
// benchmark's own.
BENCHMARK(BM_Reporter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ExchangeModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Pugixml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();


// Chooses between three roles by the first argument: one measured child run, the side-by-side
// comparison, or the registered benchmarks. The child's exit code tells the parent whether its run
// succeeded.
int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    const unsigned long objects = std::stoul(argv[3]);
    const std::string side = argv[2];
    if (side == "reporter") return ReporterChild(objects, objects / 10, true);
    if (side == "reporter-nojournal") return ReporterChild(objects, objects / 10, false);
    // Any side name that is not one of the reporter's lands here, and only the exact name
    // "pugixml-durable" turns the durable save on.
    return PugixmlChild(objects, objects / 10, side == "pugixml-durable");
  }
  if (argc >= 2 && std::strcmp(argv[1], "--side-by-side") == 0) {
    std::vector<unsigned long> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    return SideBySide(sizes, 5);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever is left is an unknown
  // argument and ends the program.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
