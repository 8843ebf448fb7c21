"use strict";
// Finds text that a reader cannot read in full: content wider than its box
// (spilling sideways or scrolling a panel sideways), and content cut off at
// the bottom of a box that hides its overflow. A one-line text with an
// ellipsis, or a title cut after its last allowed line, is cut on purpose and
// passes when its title attribute holds the whole text.

async function overflowProblems(page) {
  return page.evaluate(() => {
    const SCROLL_AREAS = new Set(["source-scroll", "article-list-wrap", "reader-scroll"]);
    const describe = (element) => {
      const name = element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join(".")}`;
      return `${name} "${element.textContent.replace(/\s+/g, " ").trim().slice(0, 40)}"`;
    };
    const problems = [];
    for (const element of [document.body, ...document.body.querySelectorAll("*")]) {
      if (!(element instanceof HTMLElement) || element.classList.contains("visually-hidden")) continue;
      if (element.getClientRects().length === 0 || element.clientWidth === 0) continue;
      const style = getComputedStyle(element);
      const cutOnPurpose = style.textOverflow === "ellipsis" || style.webkitLineClamp !== "none";
      const wider = element.scrollWidth > element.clientWidth + 1;
      const clipsVertically = style.overflowY !== "visible" && !SCROLL_AREAS.has(element.id);
      const taller = clipsVertically && element.scrollHeight > element.clientHeight + 1;
      if (!wider && !taller) continue;
      if (cutOnPurpose) {
        const whole = element.textContent.trim();
        if (element.title !== whole) problems.push(`${describe(element)} is cut without its whole text as title`);
        continue;
      }
      if (wider) problems.push(`${describe(element)} is ${element.scrollWidth - element.clientWidth}px wider than its box`);
      if (taller) problems.push(`${describe(element)} is cut ${element.scrollHeight - element.clientHeight}px at the bottom`);
    }
    return problems;
  });
}

module.exports = { overflowProblems };
