  // activity.js: the activity list: the file reads, newest first.

  // Activity rows are keyed by their entry; an entry never changes what it
  // shows, so a row once built is only moved or removed.
  function renderActivity(status) {
    const entries = [...status.activity].reverse();
    const rows = entries.map((entry) => ({
      key: `${entry.ok ? "read" : "unavailable"}:${entry.at}`,
      sig: "",
      build: () => {
        const node = line("p", `${entry.ok ? "File read" : "File unavailable"} · ${when(entry.at)}`);
        node.className = "activity-row";
        return node;
      },
    }));
    if (rows.length === 0) {
      rows.push({ key: "empty", sig: "", build: () => line("p", "No file requests yet.") });
    }
    patchList(ui.activityList, rows);
  }
