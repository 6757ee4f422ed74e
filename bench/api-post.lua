-- wrk script: every request creates one entry (POST with a JSON body). The path comes from the URL
-- given to wrk, so the same script drives any server.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"template_type":"task","title":"Benchmark entry","description":"created by wrk",' ..
  '"tags":["bench","load"],"frequency":"daily","event_date":null,' ..
  '"details":{"priority":2,"notes":"a short note","done":false}}'
