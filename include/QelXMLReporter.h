// QelXMLReporter.h: the XML execution report of one batch run.
//
// The report is a tree of exchange-model nodes (PLMExchange.h). Creating a
// reporter builds a fixed skeleton: the root, the groups "Resource",
// "GlobalInformation" (with "ExecutionMetrics", "ExecutionOption" and
// "EnvironmentVariable"), "GlobalEngineInformation" and "ObjectSet", the
// resource metrics that give the style sheet its titles and icons, the start
// date and the default metrics (software version, build, machine). The batch
// then adds options, environment variables, data providers, objects,
// notifications and the global return code, and streams the tree to a file
// whose style sheet and images are copied into a "Data" folder beside it.
//
// Example:
//   QelXMLReporter* reporter = QelXMLReporter::CreateFactory("MyBatch");
//   reporter->SetReporterName("MyBatch.xml", 1);
//   reporter->SetReporterDirectory(outputDir);      // copies Data\ resources
//   reporter->SetReporterXsl("QelXMLReporter.xsl");
//   reporter->AddOptionInfo("Mode", "Run mode", "Full");
//   ...
//   reporter->AddGlobalReturnCodeInfo(rc, "Error");
//   reporter->StreamReporterAsFile();
//   delete reporter;
//
// Current reporter: the last reporter created is the current one, reached by
// the error and HTML services through GetCurrentXMLReporter(). Deleting any
// reporter leaves no current reporter.
//
// Ownership: CreateFactory hands out a reporter made with new; the batch
// deletes it. The reporter owns its tree; the nodes it returns
// (notifications, groups, objects) belong to the tree and live until the
// reporter is deleted. Never delete them.
//
// Secrets: every value this class writes into the report and the trace
// goes through the library's one secret rule, and what is secret is written
// as "******".
//   - By name (credentials, options, environment variables, metrics): the
//     whole value is masked when its name, with letter case, spaces, dots,
//     dashes and underscores ignored, after folding full-width and other
//     compatibility forms of Latin letters, their accented forms and the
//     Cyrillic and Greek letters that imitate them, contains one of
//     password passwd passwort passphrase passcode pwd secret token apikey
//     accesskey authkey privatekey privkey sshkey credential authorization
//     cookie sessionid dbpass pincode motdepasse kennwort wachtwoord
//     contrasena senha, or one of the ";"-separated words of the
//     environment variable TESSAL_SecretNames; or when it holds pass, pin,
//     pw, passe or mdp as a whole word (words split at spaces, dots, dashes,
//     underscores, other punctuation and case changes: "DB_PASSWORD",
//     "Pass word", "dbPass", "PIN" are masked; "Author", "Passenger",
//     "Spinner", "Keyboard" are not).
//   - By value (every value and text, object attributes and notification
//     texts included): the token after "Bearer " (or after "Basic " at the
//     start of a value, or anywhere when it reads as a credential), the
//     password of a URL "scheme://user:password@host", and the value of a
//     name=value pair whose name is secret ("host=db password=pw").
// The trace writes the masked forms too, and never lets an argument end its
// line.
//
// Single-threaded, takes no lock. Failures are reported by statuses (long:
// 0 success, 1 nothing done or a setting changed, 0x80004005 failure,
// 0x80070057 invalid argument) or null results, never by exceptions. The one
// stop is AddDataProviderInfo given credential lists of different sizes, a
// programming error of the caller.
#ifndef QEL_XML_REPORTER_H
#define QEL_XML_REPORTER_H

#include "PLMExchange.h"
#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API QelXMLReporter {
 public:
  // A new reporter with its skeleton, start date and default metrics, now
  // the current one; null when it cannot be allocated. The caller deletes it.
  static QelXMLReporter* CreateFactory(const QelUnicodeString& executionName);
  // The current reporter, or null.
  static QelXMLReporter* GetCurrentXMLReporter();
  // Number of reporters destroyed since the process started: a holder of a
  // node of a report that sees it unchanged knows that report still lives.
  static unsigned long GetDestroyedCount();

  // Deletes the tree and leaves no current reporter (whichever was current).
  virtual ~QelXMLReporter();

  QelXMLReporter(const QelXMLReporter&) = delete;
  QelXMLReporter& operator=(const QelXMLReporter&) = delete;

  // ------------------------------------------------------------ metrics

  // Sets or adds a resource metric (newNode 0: the first of that name when
  // there is one); empty arguments leave earlier values. The value is masked
  // by name and by value (Secrets above). 0, or 0x80004005 without a
  // Resource group or when the metric cannot be created.
  long AddResourceInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                       const QelUnicodeString& nlsValue, int newNode);
  // Sets or adds an execution metric (newNode 0: the first of that name when
  // there is one); key, name and value are always set, the value masked by
  // name and by value (Secrets above). 0, or 0x80004005.
  long AddMetricInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                     const QelUnicodeString& value, int newNode);
  // Sets the metric name to the current date in the catalog's date format,
  // key as its key. 0, or the failure status of AddMetricInfo.
  long AddMetricDate(const QelUnicodeString& name, const QelUnicodeString& key);

  // --------------------------------------------------- name, folder, style

  // Stores the report directory, checks it (creating it when missing) and
  // copies the style sheets and images into its "Data" folder. 0 first
  // directory, 1 same directory again (nothing copied) or a new one after
  // another, 0x80004005 empty, not creatable, not writable or not accessible
  // (the directory stays stored and the page resources are still copied).
  long SetReporterDirectory(const QelUnicodeString& directory);
  // The directory into oDirectory: 0, or 0x80004005 when none is stored
  // (oDirectory untouched).
  long GetReporterDirectory(QelUnicodeString& oDirectory);
  // Stores the report file name (no extension added); with removeOld not 0
  // a different earlier name's file is deleted. 0, or 0x80070057 when empty.
  long SetReporterName(const QelUnicodeString& name, int removeOld);
  // The file name into oName: 0, or 0x80004005 when empty (oName untouched).
  long GetReporterName(QelUnicodeString& oName);
  // Stores "Data\" + fileName as the style-sheet path. 0, or 0x80070057 when
  // empty.
  long SetReporterXsl(const QelUnicodeString& fileName);
  // The style-sheet path into oXsl: 0, or 0x80004005 unless it holds ".xsl"
  // (oXsl untouched).
  long GetReporterXsl(QelUnicodeString& oXsl);
  // Renames the report root when the name is not empty. Always 0.
  long SetExecutionName(const QelUnicodeString& name);
  // Copies an installation resource (type 1: a folder of files, 0: one file)
  // into directory + "\Data\". The status of the copy service.
  long CopyResource(const QelUnicodeString& resourcePath, int type);
  // Updates "EndReplayDate" and writes the tree to directory + "\" + name
  // (the name alone, in the current folder, while no directory is set),
  // through a temporary file renamed at the end; on success the journal
  // goes. 0, 0x80004005 without root, or the negative status of the writing.
  long StreamReporterAsFile();

  // ------------------------------------------------------------ content

  // Adds an option under group (ExecutionOption when null); unicodeValue not
  // 0 stores the value as Unicode value, 0 as NLS value, masked by name and
  // by value (Secrets above). 0, or 0x80004005.
  // Pass the flag as unsigned char or a non-zero value: a bare literal 0
  // would also read as a null group.
  long AddOptionInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                     const QelUnicodeString& value, unsigned char unicodeValue,
                     PLMExchangeSet* group = nullptr);
  // Adds an option holding value as NLS value under group (ExecutionOption
  // when null), masked by name and by value (Secrets above). 0, or
  // 0x80004005.
  long AddOptionInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                     const QelUnicodeString& value, PLMExchangeSet* group = nullptr);
  // Adds an environment variable tagged by level (1 "Limited", 2
  // "Restricted", 3 "InternalTz", any other "Public"); its value is masked
  // by name and by value (Secrets above). 0, or 0x80004005.
  long AddEnvVarInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                     const QelUnicodeString& value, int level);
  // Adds a notification (8 warning, 16 error, 32 fatal) under node, or under
  // the root when node is null; its text is masked by value (Secrets above).
  // The notification, or null when there is no parent or it cannot be
  // created.
  PLMExchangeNotification* AddNotification(int type, const QelUnicodeString& id,
                                           const QelUnicodeString& text,
                                           PLMExchangeNode* node = nullptr);
  // A new group of that name and identifier under GlobalEngineInformation,
  // or null.
  PLMExchangeSet* CreateApplicativeGlobalNode(QelUnicodeString name);
  // The ObjectSet group, whatever the name, or null when it is missing.
  PLMExchangeSet* GetXMLReporterSpecificNode(const QelUnicodeString& name);
  // The node identified by id below group (ObjectSet when null), or null.
  // Constant time: uses the group's identifier index.
  PLMExchangeObject* SearchByOIDfromObject(const QelUnicodeString& id, PLMExchangeSet* group = nullptr);

  // ------------------------------------- providers, objects, return code

  // Defines the output (type 2) or input (any other type) data provider with
  // its credentials, each stored as AddOptionInfo stores it: the value of a
  // secret name ("Authentification.Password", "api_key", "PIN"...) as
  // "******", the others masked by value (Secrets above). Credentials with
  // an empty name or named "Sli" are not stored.
  // 0, 1 when that provider is already defined, 0x80004005 when the
  // credential group cannot be created. Lists of different sizes stop the
  // process.
  long AddDataProviderInfo(int type, QelUnicodeString provider, QelListValQelUnicodeString& iCredentialName,
                           QelListValQelUnicodeString& iCredentialValue);
  // Adds an object identified by id under group (ObjectSet when null), with
  // a class named name of the type given by typeName and one attribute per
  // name; the attribute values are masked by value (Secrets above). The
  // object, or null without input provider, with lists of different sizes or
  // when its class cannot be made.
  PLMExchangeObject* AddObject(const QelUnicodeString& id, const QelUnicodeString& name,
                               const QelUnicodeString& typeName, const QelListValQelUnicodeString& attrNames,
                               const QelListValQelUnicodeString& attrValues, PLMExchangeSet* group = nullptr);
  // Sets the icon file of type 1 success, 2 error, 3 warning, 4 process.
  // 0, or 0x80004005 for another type (icons unchanged).
  long SetGlobalReturnIcon(int type, QelUnicodeString icon);
  // Records the global return code ("%4d"), its text by severity and the
  // success (code <= 0) or error icon. Always 0.
  long AddGlobalReturnCodeInfo(int returnCode, QelUnicodeString severity);

  // The journal. From the moment the report has a directory, every change
  // of its tree is appended to a journal beside the report file, named
  // after it: "R.xml" -> "R.xml.journal". What was added before is written
  // first. A notification (AddNotification, and so SetErrorNotif) is handed
  // to the kernel before the call returns; other changes when 1 MiB has
  // gathered or at the first change more than a second after the last
  // write. A StreamReporterAsFile that succeeds removes the journal (a later
  // change starts a new one); a reporter deleted without it keeps it, so a
  // batch that dies or gives up leaves what it had reported. RecoverReport
  // (and tessal-render) rebuild the report from it. TESSAL_ReportJournal=0
  // (or "off", "no", "false") turns the journal off. A running batch that
  // already keeps a journal of that name keeps it; this report then has
  // none (a trace warning says so).

  // Hands the journal's gathered records to the kernel: 0, or 1 when the
  // report keeps no journal, or 0x80004005 when the write failed (the
  // journal then stops; the report is unaffected).
  long FlushJournal();

  // What RecoverReport did.
  enum RecoveryOutcome {
    kNoJournal = 0,     // no journal beside the report, or the report is newer
    kRecovered,         // the report was rebuilt from its journal and written
    kJournalUnreadable  // the journal is not one of ours or is damaged (message)
  };
  // Rebuilds the report file reportPath from its journal (reportPath +
  // ".journal") when the journal is there and the report file is missing or
  // older, writes it as StreamReporterAsFile does (temporary file, then
  // rename), and records in its ExecutionMetrics the metric
  // "JournalRecovery": its NLS value the date of the journal's last record,
  // its value "stopped" (the batch no longer runs) or "running". 0 when
  // nothing went wrong (outcome tells what was done), 0x80070057 for an empty
  // path, 0x80004005 with message set when the journal cannot be read or the
  // report cannot be written. A journal cut in the middle of its last record
  // is read up to the record before.
  static long RecoverReport(const QelUnicodeString& reportPath, RecoveryOutcome& outcome,
                            QelUnicodeString& message);

 private:
  friend class QelXMLReporterTestPeer;
  friend class QelErrorManager;  // hands over texts it has masked already

  // AddNotification for a text already masked by the secret rule.
  PLMExchangeNotification* AddMaskedNotification(int type, const QelUnicodeString& id, const QelUnicodeString& text,
                                                 PLMExchangeNode* node);

  explicit QelXMLReporter(const QelUnicodeString& executionName);

  // Version, InternalBuild, BuildDate and ClientMachine metrics. 0, or the
  // status of the first metric that fails.
  long AddDefaultMetrics();

  // Starts the journal of the report at its directory and name (when the
  // directory is set and the journal is not turned off).
  void StartJournal();
  // A change after a successful stream starts a new journal.
  void ResumeJournal() {
    if (_journalPending) StartJournal();
  }

  PLMExchangeExecution* _pExecution;
  PLMExchangeSet* _pGlobalInformation;
  PLMExchangeSet* _pExecutionOption;
  PLMExchangeSet* _pEnvironmentVariable;
  PLMExchangeSet* _pExecutionMetrics;
  PLMExchangeSet* _pResource;
  PLMExchangeSet* _pGlobalEngineInformation;
  PLMExchangeSet* _pObjectSet;
  PLMExchangeDataSource* _pInputDataSource;
  PLMExchangeDataSource* _pOutputDataSource;
  QelUnicodeString _ReporterDirectory;
  QelUnicodeString _ReporterName;
  QelUnicodeString _ReporterXsl;
  QelListValQelUnicodeString _ObjectClassNames;
  QelUnicodeString _SuccessIcon;
  QelUnicodeString _ErrorIcon;
  QelUnicodeString _WarningIcon;
  QelUnicodeString _ProcessIcon;
  bool _journalPending = false;  // streamed whole since the last change: the next one journals anew

  static QelXMLReporter* _pCurrentXMLReporter;
  static unsigned long _DestroyedCount;
};

#endif
