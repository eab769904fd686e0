  // patch.js: the helpers every render writes through.
  //
  // Renders write through these helpers and change only what differs, so a
  // poll that brings nothing new leaves the DOM as it is, and what the person
  // is doing (focus, an open section, a selection, typed text, the scroll
  // position) survives every poll.

  function setText(node, text) {
    if (node.textContent !== text) {
      node.textContent = text;
    }
  }

  function setHidden(node, hidden) {
    if (node.hidden !== hidden) {
      node.hidden = hidden;
      shapeChanged();
    }
  }

  function setDisabled(node, disabled) {
    if (node.disabled !== disabled) {
      node.disabled = disabled;
    }
  }

  function setLabel(button, text) {
    if (button.textContent !== text) {
      button.textContent = text;
      relabelled(button);
    }
  }

  // Makes `target` match `fresh` (a newly built version of the same row),
  // keeping the nodes that stay: a focused button stays focused and an open
  // disclosure stays open. `disabled` belongs to the enabling rules.
  const KEPT_ATTRIBUTES = new Set(["open", "disabled"]);
  function morph(target, fresh) {
    for (const name of target.getAttributeNames()) {
      if (!fresh.hasAttribute(name) && !KEPT_ATTRIBUTES.has(name)) {
        target.removeAttribute(name);
      }
    }
    for (const name of fresh.getAttributeNames()) {
      const value = fresh.getAttribute(name);
      if (target.getAttribute(name) !== value) {
        target.setAttribute(name, value);
      }
    }
    if (target.press !== fresh.press) {
      target.press = fresh.press;
    }
    const wanted = Array.from(fresh.childNodes);
    wanted.forEach((node, index) => {
      const current = target.childNodes[index];
      if (current === undefined) {
        target.append(node);
        shapeChanged();
      } else if (current.nodeType === Node.TEXT_NODE && node.nodeType === Node.TEXT_NODE) {
        if (current.data !== node.data) {
          current.data = node.data;
          if (target.localName === "button") {
            relabelled(target);
          }
        }
      } else if (current.nodeName === node.nodeName) {
        morph(current, node);
      } else {
        current.replaceWith(node);
        shapeChanged();
      }
    });
    while (target.childNodes.length > wanted.length) {
      target.lastChild.remove();
      shapeChanged();
    }
  }

  // Brings a list's children in step with `rows`, each { key, sig, build }:
  // `key` names the row's identity, `sig` everything it shows or acts on.
  // A row whose key and sig are unchanged is left alone; a changed row is
  // patched in place; rows are only inserted, moved or removed as needed.
  // The rows last placed are kept on the container (`rows`), so an unchanged
  // list is recognised without walking the DOM.
  function patchList(container, rows) {
    const keys = uniqueKeys(rows.map((entry) => entry.key));
    const previous = container.rows ?? [];
    const present = new Map(previous.map((node) => [node.rowKey, node]));
    const wanted = rows.map(({ sig, build }, index) => {
      const key = keys[index];
      let node = present.get(key);
      if (node === undefined) {
        node = build();
        node.rowKey = key;
        node.rowSig = sig;
      } else if (node.rowSig !== sig) {
        morph(node, build());
        node.rowSig = sig;
      }
      return node;
    });
    container.rows = wanted;
    if (wanted.length === previous.length && container.childNodes.length === wanted.length
      && wanted.every((node, index) => node === previous[index])) {
      return;
    }
    const keep = new Set(wanted);
    const focused = container.contains(document.activeElement) ? document.activeElement : null;
    let lostFocusAt = -1;
    Array.from(container.childNodes).forEach((node, index) => {
      if (!keep.has(node)) {
        if (focused !== null && node.contains(focused)) {
          lostFocusAt = index;
        }
        node.remove();
        shapeChanged();
      }
    });
    let cursor = container.firstChild;
    for (const node of wanted) {
      if (node === cursor) {
        cursor = cursor.nextSibling;
      } else {
        container.insertBefore(node, cursor);
        shapeChanged();
      }
    }
    // A poll removed the row the person was on: stay in the list, on the
    // row that took its place. (After an action, the action decides.)
    if (lostFocusAt >= 0 && !page.busy) {
      const near = [container.children[lostFocusAt], container.children[lostFocusAt - 1], container]
        .find((node) => node?.hasAttribute("tabindex"));
      near?.focus();
    }
  }

  // Entries with equal keys (two reads at the same moment) are told apart by
  // their order.
  function uniqueKeys(keys) {
    const seen = new Map();
    return keys.map((key) => {
      const n = seen.get(key) ?? 0;
      seen.set(key, n + 1);
      return n === 0 ? key : `${key}#${n}`;
    });
  }
