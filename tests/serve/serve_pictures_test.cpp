// Pictures: the files of the data folder with their cache headers, 304 and
// HEAD, and a table of addresses that must not reach anything else.
#include <gtest/gtest.h>

#include "serve_fixture.h"

namespace app::serve {
namespace {

class ServePictures : public ServeTest {};

TEST_F(ServePictures, FilesWithCacheHeadersAnd304) {
  StartServer();
  const std::string jpeg = RedJpeg();
  // Letter case ignored in every component, Czech letters included.
  for (const char* target : {"/pictures/%C5%A0umava/male/f1.jpg",
                             "/pictures/%C5%A0UMAVA/MALE/F1.JPG", "/pictures/rallye/male/f4.jpg"}) {
    const Response r = Get(port_, target);
    ASSERT_EQ(r.status, 200) << target;
    // Thumbnails are the bare JPEG, so the body shows which file was served.
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(Header(r, "content-type"), "image/jpeg");
    EXPECT_NE(Header(r, "cache-control").find("max-age="), std::string::npos);
  }
  const Response full = Get(port_, "/pictures/rallye/f4.jpg");
  ASSERT_EQ(full.status, 200);
  // The full picture carries the "full" suffix, so it is not the thumbnail.
  EXPECT_EQ(full.body, jpeg + "full");

  const Response first = Get(port_, "/pictures/rallye/male/f5.jpg");
  const std::string etag = Header(first, "etag");
  const std::string modified = Header(first, "last-modified");
  // The conditional cases below need a validator to send back.
  ASSERT_FALSE(etag.empty());
  const struct {
    std::string headers;
    int status;
  } conditional[] = {
      {"If-None-Match: " + etag + "\r\n", 304},
      {"If-None-Match: \"other\", W/" + etag + "\r\n", 304},
      {"If-None-Match: \"other\"\r\n", 200},
      {"If-Modified-Since: " + modified + "\r\n", 304},
      {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200},
      {"If-Modified-Since: yesterday\r\n", 200},
      // An ETag that does not match wins over the date.
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", 200},
  };
  // A 304 has no body and ReadResponse does not wait for one; every answer must still carry the
  // same ETag.
  for (const auto& c : conditional) {
    const Response r = Get(port_, "/pictures/rallye/male/f5.jpg", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers;
    EXPECT_EQ(r.body.size(), c.status == 304 ? 0u : jpeg.size());
    EXPECT_EQ(Header(r, "etag"), etag);
  }

  // HEAD: the headers of GET, no body; the next request on the same
  // connection is read right after them.
  const int fd = Connect(port_);
  // Both requests go in one write: ReadResponse with head true takes no body, so body bytes sent
  // after HEAD would be parsed as the next status line and the GET checks would fail.
  ASSERT_TRUE(SendAll(fd,
                      "HEAD /pictures/rallye/male/f5.jpg HTTP/1.1\r\nHost: t\r\n\r\n"
                      "GET /pictures/rallye/male/f5.jpg HTTP/1.1\r\nHost: t\r\n\r\n"));
  std::string pending;
  const Response head = ReadResponse(fd, true, &pending);
  EXPECT_EQ(head.status, 200);
  // HEAD reports the length GET would send.
  EXPECT_EQ(Header(head, "content-length"), std::to_string(jpeg.size()));
  EXPECT_EQ(Header(head, "etag"), etag);
  const Response get = ReadResponse(fd, false, &pending);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, jpeg);
  close(fd);
  // The form page also answers HEAD, with a positive length.
  const Response head_page = Exchange(port_, "HEAD / HTTP/1.1\r\nHost: t\r\n\r\n", true);
  EXPECT_EQ(head_page.status, 200);
  EXPECT_GT(std::stoul(Header(head_page, "content-length")), 0u);
}

TEST_F(ServePictures, AddressesOutsideThePicturesAreRefused) {
  // A secret beside the data folder, links out of it and one inside it.
  const std::string outside = dir_ / "outside";
  PutFile(outside + "/secret.jpg", RedJpeg());
  // disc/out points out of the data folder, Šumava/link.jpg at the file outside, and
  // Šumava/inside.jpg at a picture within the folder.
  ASSERT_EQ(symlink(outside.c_str(), (disc_ + "/out").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret.jpg").c_str(), (disc_ + "/Šumava/link.jpg").c_str()), 0);
  ASSERT_EQ(symlink("../RALLYE/F4.JPG", (disc_ + "/Šumava/inside.jpg").c_str()), 0);
  // A .jpg that is not a JPEG and a JPEG named .png must both be refused.
  PutFile(disc_ + "/Šumava/text.jpg", "not an image");
  PutFile(disc_ + "/Šumava/f1.png", RedJpeg());
  StartServer();

  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/pictures/%C5%A0umava/inside.jpg", 200},
      {"/pictures/../fotky.dbf", 404},
      {"/pictures/%2e%2e/fotky.dbf", 404},
      {"/pictures/%2E%2E/%2E%2E/outside/secret.jpg", 404},
      {"/pictures/%C5%A0umava/..%2F..%2Fdisc%2Ffotky.dbf", 404},
      {"/pictures/x%2f..%2f..%2foutside/secret.jpg", 404},
      {"/pictures/%2Fetc%2Fpasswd.jpg/male/x.jpg", 404},
      {"/pictures//etc/passwd.jpg", 404},
      {"//etc/passwd", 404},
      {"/pictures/out/secret.jpg", 404},
      {"/pictures/%C5%A0umava/link.jpg", 404},
      {"/pictures/%C5%A0umava/text.jpg", 404},
      {"/pictures/%C5%A0umava/f1.png", 404},
      {"/pictures/%C5%A0umava/f1.jpg%00.png", 404},
      {"/pictures/%C5%A0umava/f1.jpg%00", 404},
      {"/pictures/%C5%A0umava%5C..%5C..%5Cfotky.dbf/x.jpg", 404},
      {"/pictures/fotky.dbf", 404},
      {"/pictures/x/fotky.dbf", 404},
      {"/pictures/x/zav.MDX", 404},
      {"/pictures/./fotky.dbf", 404},
      {"/fotky.dbf", 404},
      {"/zav.dbf", 404},
      {"/pictures/%C5%A0umava/male/male/f1.jpg", 404},
      {"/pictures/%C5%A0umava/other/f1.jpg", 404},
      {"/pictures/%C5%A0umava/f9.jpg", 404},
      {"/pictures/%zz/f1.jpg", 400},
      {"http://127.0.0.1/pictures/rallye/f4.jpg", 400},
      {"*", 400},
  };
  for (const auto& c : cases) {
    const Response r = Get(port_, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.status != 200) {
      // A refused answer must not contain the bytes every JPEG file begins with, so no picture
      // reaches the client inside an error body.
      EXPECT_EQ(r.body.find("\xFF\xD8\xFF"), std::string::npos) << c.target;
    }
  }
}

}  // namespace
}  // namespace app::serve
