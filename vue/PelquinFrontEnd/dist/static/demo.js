// Calls the service on the same host and port the page came from.
(function () {
  var output = document.getElementById('output');
  var photo = document.getElementById('photo');

  function call(path) {
    output.textContent = '…';
    fetch(path).then(function (r) { return r.json(); }).then(function (answer) {
      if (answer.photobase64) {
        photo.src = 'data:image/jpeg;base64,' + answer.photobase64;
      }
      var shown = Object.assign({}, answer);
      ['photobase64', 'frontImg', 'backImg'].forEach(function (k) {
        if (shown[k]) shown[k] = shown[k].length + ' base64 characters';
      });
      output.textContent = JSON.stringify(shown, null, 2);
    }).catch(function (e) {
      output.textContent = '请求失败: ' + e;
    });
  }

  document.getElementById('version').onclick = function () { call('/api/Version'); };
  document.getElementById('read').onclick = function () { call('/api/ReadMsg?waitTime=5'); };
  document.getElementById('read-img').onclick = function () { call('/api/ReadMsg?cardImg=1&waitTime=5'); };
  document.getElementById('samid').onclick = function () { call('/api/GetSAMID'); };
})();
