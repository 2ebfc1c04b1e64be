/*
 * Gives the status board's browser page as one fixed byte string: two columns whose script opens a
 * WebSocket to the host that served the page, sends "hello" on connect, and rebuilds the columns
 * from the server's text messages.
 */
#include "BoardPage.h"

// The server must send "clear" before each full list, since other messages only append. Each order
// is split at the last dash, so a number may itself contain dashes; status 2 goes to the ready
// column, 0 or 1 to cooking, and other statuses or texts with no dash after the first character
// are ignored. On close the link notice reappears and a reconnect is scheduled after 1 s, doubling
// to at most 10 s and reset to 1 s once a connection opens; an error closes the socket so the
// retry runs through onclose.
QByteArray board_page_html()
{
    // One self-contained page: no outside scripts or fonts, so it works on a
    // venue network without internet.
    return QByteArrayLiteral(R"HTML(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Статус заказов</title>
<style>
  html, body { margin: 0; height: 100%; background: #111; color: #fff; font-family: Arial, sans-serif; }
  main { display: flex; height: 100%; }
  section { flex: 1; padding: 2vh 2vw; box-sizing: border-box; }
  section + section { border-left: 0.5vw solid #444; }
  h1 { margin: 0 0 2vh 0; font-size: 7vh; text-align: center; }
  #cooking h1 { color: #ffcc33; }
  #ready h1 { color: #44dd66; }
  ul { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: 2vh 3vw; justify-content: center; }
  li { font-size: 12vh; font-weight: bold; min-width: 2ch; text-align: center; }
  #ready li { color: #44dd66; }
  #link { position: fixed; bottom: 1vh; right: 1vw; font-size: 2vh; color: #888; }
</style>
</head>
<body>
<main>
  <section id="cooking"><h1>Готовится</h1><ul id="cooking-list"></ul></section>
  <section id="ready"><h1>Готово</h1><ul id="ready-list"></ul></section>
</main>
<div id="link">нет связи</div>
<script>
(function () {
  var cooking = document.getElementById('cooking-list');
  var ready = document.getElementById('ready-list');
  var link = document.getElementById('link');
  var retryMs = 1000;

  function add(list, number) {
    var item = document.createElement('li');
    item.textContent = number;
    list.appendChild(item);
  }

  // "clear" starts a new picture; then each "<number>-<status>" message adds
  // one order: statuses below 2 are still cooking, 2 is ready.
  function onMessage(text) {
    if (text === 'clear') {
      cooking.textContent = '';
      ready.textContent = '';
      return;
    }
    var dash = text.lastIndexOf('-');
    if (dash <= 0) return;
    var number = text.substring(0, dash);
    var status = parseInt(text.substring(dash + 1), 10);
    if (status === 2) add(ready, number);
    else if (status >= 0 && status < 2) add(cooking, number);
  }

  function connect() {
    var socket = new WebSocket('ws://' + location.host + '/');
    socket.onopen = function () {
      link.textContent = '';
      retryMs = 1000;
      socket.send('hello');
    };
    socket.onmessage = function (event) { onMessage(String(event.data)); };
    socket.onclose = function () {
      link.textContent = 'нет связи';
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 10000);
    };
    socket.onerror = function () { socket.close(); };
  }
  connect();
})();
</script>
</body>
</html>
)HTML");
}
