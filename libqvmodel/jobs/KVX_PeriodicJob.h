#pragma once
// A periodic job: starts a set of the server's analysis commands every N
// minutes, hours, days or weeks. Minutes and hours are elapsed time, counted
// on the monotonic clock; days and weeks are calendar times of the wall
// clock. It keeps its next start (an absolute time, 100 ns units since 1601
// UTC; for minutes and hours where the wall clock shows the elapsed wait
// ending) and moves it on with Reset when it runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

// Time units.
constexpr uint32_t KVX_JOB_MINUTES = 1;
constexpr uint32_t KVX_JOB_HOURS = 2;
constexpr uint32_t KVX_JOB_DAYS = 3;
constexpr uint32_t KVX_JOB_WEEKS = 4;
// The largest period, as the job forms allow.
constexpr uint32_t KVX_JOB_MAX_TIME_VALUE = 9999;
// Commands one periodic job starts.
constexpr uint32_t KVX_JOB_MAX_COMMANDS = 4096;

class KVX_PeriodicJob : public KVX_Object {
 public:
  // One reading of both clocks, in 100 ns units: the wall clock (absolute
  // time) and the monotonic one (any origin).
  struct Clock {
    uint64_t wall;
    uint64_t steady;
  };
  static Clock Now();
  // A reading where the monotonic clock moved with the wall clock.
  static Clock At(uint64_t wall) { return {wall, wall}; }
  // The last step of the wall clock seen by WatchClock: when (wall time
  // after it) and by how much (100 ns units, below 0 back); 0 at none.
  struct Step {
    uint64_t seen;
    int64_t by;
  };
  // Compares the clocks with the reading before: a wall clock that moved
  // more than kStepTicks against the monotonic one stepped. 1 at a step
  // (*step then tells it), else 0. One process-wide watch.
  static int WatchClock(const Clock& now, Step* step = nullptr);
  static Step LastStep();
  static void ForgetSteps();
  static constexpr int64_t kStepTicks = 5 * 10000000ll;

  // Enabled, every day at "02:00" (day of week Monday), commands one after another.
  explicit KVX_PeriodicJob(const char* name = nullptr);
  ~KVX_PeriodicJob() override;
  KVX_PeriodicJob(const KVX_PeriodicJob& other);
  KVX_PeriodicJob& operator=(const KVX_PeriodicJob& other);

  int IsValid() const { return m_valid; }
  int IsEnabled() const { return m_enabled; }
  void SetEnabled(int flag) { m_enabled = flag; }
  int IsRunning() const { return m_running; }
  void SetRunning(int flag) { m_running = flag; }
  int GetStartNow() const { return m_startNow; }
  void SetStartNow(int flag) { m_startNow = flag; }
  uint32_t GetJobId() const { return m_jobId; }
  void SetJobId(uint32_t id) { m_jobId = id; }
  const char* GetJobName() const { return m_jobName; }
  void SetJobName(const char* name);
  // A change of the schedule drops the next start computed for the old one.
  uint32_t GetTimeUnits() const { return m_timeUnits; }
  void SetTimeUnits(uint32_t units);
  uint32_t GetTimeValue() const { return m_timeValue; }
  void SetTimeValue(uint32_t value);
  // 1 Sunday ... 7 Saturday; used with weeks.
  uint32_t GetDayOfWeek() const { return m_dayOfWeek; }
  void SetDayOfWeek(uint32_t day);
  // "H:MM" or "HH:MM", local time; used with days and weeks.
  const char* GetTimeOfDay() const { return m_timeOfDay; }
  void SetTimeOfDay(const char* text);
  // 0 one after another, any other value all at once.
  uint32_t GetStartMode() const { return m_startMode; }
  void SetStartMode(uint32_t mode) { m_startMode = mode; }
  KVX_List<uint32_t>* GetScheduledCommands() { return &m_scheduledCommands; }
  const KVX_List<uint32_t>* GetScheduledCommands() const { return &m_scheduledCommands; }

  // Appends the id unless already scheduled; 1 either way (0 only when the
  // item cannot be made).
  int AddCommand(uint32_t commandId);
  // Removes the first item of that id; 1 either way.
  int DeleteCommand(uint32_t commandId);
  int DeleteAllCommands();
  // 1 when the first item of that id carries it as payload too.
  int IsCommandScheduled(uint32_t commandId) const;

  // 1 when the settings make a schedule (units 1-4, value 1-9999, a time of
  // day for days and weeks, a weekday for weeks).
  int IsScheduleValid() const;
  // Why the settings make no schedule, as a user is told it; null when they
  // make one.
  const char* ScheduleProblem() const;
  // 1 when text is a time of day "H:MM" or "HH:MM" from 0:00 to 23:59.
  static int IsTimeOfDay(const char* text);
  // Sets the next start to the first one after now: minutes and hours keep
  // the cadence of the last start (or start a period from now); days and
  // weeks take the local time of day on the first day (weekday) at least the
  // period after the last start's day. The last start is the stored one once
  // it is due; a start not yet due (an edit, an enable) is recomputed from
  // now. 0 for an invalid schedule, nothing changed.
  //
  // Minutes and hours run on elapsed time: the wait is counted on the
  // monotonic clock, so a step of the wall clock neither delays nor hurries
  // it. A job read back from its profile (a restart) waits what its stored
  // next start leaves, never more than its period. Days and weeks whose next
  // start lies further ahead than their period (the wall clock stepped back
  // past their last start) are re-based on the first calendar time after
  // now that is not the one they last ran for.
  int Reset();
  int Reset(uint64_t now);
  int Reset(const Clock& now);
  // Milliseconds until the next start, rounded up; 0 once due. Without a
  // next start one is computed first, as Reset does. 0 for an invalid schedule.
  int CalcTimeLeft(uint64_t* timeLeft);
  int CalcTimeLeft(uint64_t* timeLeft, uint64_t now);
  int CalcTimeLeft(uint64_t* timeLeft, const Clock& now);
  // 1 when CalcTimeLeft succeeds with 0 left.
  int IsReady();
  int IsReady(uint64_t now);
  int IsReady(const Clock& now);
  // "Running", "Disabled", "Invalid Schedule", or the next start as local
  // "YYYY-MM-DD HH:MM", followed by when the wall clock last stepped, when
  // WatchClock saw it do so.
  int BuildStatusString(char* buffer, size_t length);
  int BuildStatusString(char* buffer, size_t length, uint64_t now);
  int BuildStatusString(char* buffer, size_t length, const Clock& now);

  // Takes over other's settings, next start and commands; an id and a name
  // already held stay (lists find the job by them), and so does the running
  // flag (the server's own state).
  int SetContent(const KVX_PeriodicJob* other);

  int Serialize(KVX_ConfigObj* object) const;
  // Reads from the defaults up; an id or name already held is not taken
  // over, nor a stored running flag.
  int Deserialize(const KVX_ConfigObj* object);
  // "" when a stored job names at most KVX_JOB_MAX_COMMANDS commands; else
  // the sentence that refuses it. Counted on the object, before it is read.
  static std::string JudgeObject(const KVX_ConfigObj* object);

  // The server's mark of what the job defines (its name, schedule, start
  // mode, commands and whether it is enabled), not of its runs: it changes
  // with every change a window could undo.
  std::string DefinitionMark() const;
  // The mark of the job a window read ("DefinitionMark" of the reply); the
  // client sends it back with the job ("BasedOnMark") and the server refuses
  // a job read before another change of it. Never stored.
  const std::string& GetReadMark() const { return m_readMark; }
  void SetReadMark(const std::string& mark) { m_readMark = mark; }

 private:
  void SetDefaults();
  // Hour and minute of a time of day; 0 when it is not "H:MM" / "HH:MM".
  static int ParseTimeOfDay(const char* text, int* hour, int* minute);
  int IsElapsedTime() const { return m_timeUnits == KVX_JOB_MINUTES || m_timeUnits == KVX_JOB_HOURS; }
  uint64_t PeriodTicks() const;
  // The first calendar start after now (after the day earliest, when not 0).
  uint64_t NextCalendarStart(uint64_t now, int64_t earliest) const;
  // Sets the monotonic due time from the stored next start when there is
  // none, and keeps the calendar start within one period of now.
  void Settle(const Clock& now);

  int m_valid = 1;
  int m_enabled;
  int m_running;
  int m_startNow;
  uint32_t m_jobId;
  char m_jobName[KVX_NAME_SIZE];
  uint32_t m_timeUnits;
  uint32_t m_timeValue;
  uint32_t m_dayOfWeek;
  char m_timeOfDay[KVX_NAME_SIZE];
  uint32_t m_startMode;
  uint64_t m_nextStart;  // 0: none yet
  // Minutes and hours: when the wait ends on the monotonic clock (0: not
  // derived yet; never stored).
  uint64_t m_dueSteady = 0;
  // Days and weeks: the calendar start it last ran for (never stored).
  uint64_t m_lastSlot = 0;
  KVX_List<uint32_t> m_scheduledCommands;
  std::string m_readMark;
};
